/*
 * Runs a TPingForm over TFakePing pingers and keeps what it says in message boxes. SetUp sets the
 * environment first, so forms are made after it; MakeForm then fills Form, which Probe, Pinger and
 * StartWith dereference, so tests call it before them. TearDown destroys the form while boxes are
 * still captured.
 */
#pragma once

#include "FakePing.h"
#include "PingFormProbe.h"
#include "support/MessageBox.h"

#include <QComboBox>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A main window on a pretend pinger, with a private settings store and notice folder; message
// boxes are answered with OK and kept as "caption|text".
class TFormTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(StoreDir.isValid());
    ASSERT_TRUE(RuntimeDir.isValid());
    qputenv("ELANT_REGISTRY_DIR", StoreDir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", RuntimeDir.path().toUtf8());
    TFakePing::NextStart = TFakePing::sr_Succeed;
    // The lambda holds this, so TearDown clears it before the fixture goes.
    SetMessageBoxFunc([this](QWidget*, const QString& text, const QString& caption, int) {
      Boxes << caption + u'|' + text;
      return IDOK;
    });
  }
  void TearDown() override
  {
    Form.reset();
    SetMessageBoxFunc(nullptr);
  }

  TPingFormProbe MakeForm(const QStringList& arguments = {})
  {
    Form = std::make_unique<TPingForm>(arguments, [] { return std::make_unique<TFakePing>(); });
    return Probe();
  }
  TPingFormProbe Probe() { return TPingFormProbe(*Form); }
  // The cast holds because MakeForm's factory makes nothing but TFakePing.
  TFakePing& Pinger() { return static_cast<TFakePing&>(*Probe().Ping()); }
  void StartWith(const QString& host)
  {
    Probe().HostName()->setEditText(host);
    Probe().StartClick();
  }

  QTemporaryDir StoreDir;
  QTemporaryDir RuntimeDir;
  std::unique_ptr<TPingForm> Form;
  QStringList Boxes;
};
