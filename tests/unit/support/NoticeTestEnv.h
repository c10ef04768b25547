#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Gives each test its own runtime folder (XDG_RUNTIME_DIR), so that no test meets a real
// session's copies or another test's sockets. The notice folder is Folder() inside it.
class TNoticeTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  QString RuntimeDir() const { return FRuntime.path(); }
  QString Folder() const { return FRuntime.path() + QStringLiteral("/elant"); }

  // The number of entries in Folder() whose name ends in ".sock".
  int SocketFileCount() const;

  // Binds a datagram socket at Path and returns it (-1 on failure).
  static int BindSocket(const QString& path);

  // Binds a socket at Path and closes it again: the file stays behind with no listener, as when
  // a copy is killed.
  static void MakeStaleSocket(const QString& path);

private:
  QTemporaryDir FRuntime;
  QByteArray FSavedValue;
  bool FHadValue = false;
};
