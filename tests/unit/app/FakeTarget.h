#pragma once

#include "cmdline/CommandLine.h"

#include <QString>

// Records what the command line sets. The starting values are markers, so a test can tell
// "left alone" from "set to an empty or zero value".
class TFakeTarget : public TCommandLineTarget {
public:
  QString Host = QStringLiteral("<host>");
  QString Size = QStringLiteral("<size>");
  QString Interval = QStringLiteral("<interval>");
  int32_t Left = 7777;
  int32_t Top = 8888;

  void SetHostText(const QString& text) override { Host = text; }
  void SetSizeText(const QString& text) override { Size = text; }
  void SetIntervalText(const QString& text) override { Interval = text; }
  void SetLeft(int32_t left) override { Left = left; }
  void SetTop(int32_t top) override { Top = top; }
};
