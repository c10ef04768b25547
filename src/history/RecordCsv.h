#pragma once

#include "support/DateTime.h"

#include <QString>

#include <cstdint>

// The record file's format (elant --record, and the history's export and import): a header line,
// then one line per request: its send time in UTC, host, request number, "reply" or "timeout"
// and the round-trip time in ms (empty for a time-out).

// The header line of a record file, without its line end.
inline constexpr const char* RecordHeader = "sent_utc,host,request,status,rtt_ms";

// A CSV field: quoted, with quotes doubled, when it holds a comma, a quote, CR or LF.
QString CsvField(const QString& text);

// A UTC time as ISO 8601 with milliseconds and a Z: "2026-12-15T08:33:24.123Z".
QString IsoUtcText(TDateTime utc);
// The same text of a time given as Unix milliseconds.
QString IsoUtcTextFromMs(int64_t unixMs);
