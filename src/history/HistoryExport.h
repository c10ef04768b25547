#pragma once

#include "HistoryQuery.h"

#include <QByteArray>

class QIODevice;

// The range as a record file, as elant --record writes it: the header, then one line per request
// in the order sent, the send time to the millisecond, "reply" with the round-trip time in ms or
// "timeout" with none. Every lost request is a "timeout", as the record file has it.
QByteArray RecordLine(const QString& host, const THistorySample& sample);
// Writes the whole file; false when the device refuses a write.
bool ExportCsv(const THistoryRange& range, QIODevice& out);
