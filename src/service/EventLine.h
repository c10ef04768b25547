#pragma once

#include "support/DateTime.h"

#include <QString>
#include <utility>
#include <vector>

// The lines the headless service writes, one per event, stable for scripts to read:
//   2026-12-15T08:33:24.123Z EVENT key=value key=value ...
// The time is UTC in ISO 8601 with milliseconds. A value that is empty or holds a blank, a quote,
// a backslash, an "=" or a control character is written in double quotes with \\ \" \n \r \t
// and \xNN escapes, so a host name can never end a line or forge a field.
QString EventLine(const QString& event, const std::vector<std::pair<QString, QString>>& fields);
QString LogfmtValue(const QString& value);
// A local TDateTime (as the monitor keeps them) as UTC ISO 8601 text; "none" for 0.
QString UtcText(TDateTime local);
