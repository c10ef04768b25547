#pragma once

#include "cmdline/CommandLine.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What `elant --path HOST [-i:MS] [-s:BYTES]` asks for: the path window for a host, with the
// size and interval switches (and -h, -p, -x, -y) of the main window's grammar.
struct TPathArguments {
  QString Host;
  uint16_t Size = 64;
  uint32_t IntervalMs = 1000;  // at least the trace's minimum of 100 ms
  std::optional<int32_t> Left, Top;
};

// Whether the arguments ask for the path window; takes "--path" (or "--path=HOST") out of them,
// with the host that follows it, which goes into host.
bool TakePathOption(QStringList& arguments, QString& host);

// Reads the rest of the arguments (after TakePathOption and --record) for the host given.
TPathArguments ReadPathArguments(const QString& host, const QStringList& arguments);
