#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every root key of the store in a fresh folder of the test's own.
class TRegistryFixture : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    qputenv("ELANT_REGISTRY_DIR", FDir.path().toUtf8());
  }
  void TearDown() override { qunsetenv("ELANT_REGISTRY_DIR"); }

  QString Dir() const { return FDir.path(); }

private:
  QTemporaryDir FDir;
};
