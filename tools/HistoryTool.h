#pragma once

#include <QStringList>
#include <QTextStream>

#include <cstdint>

// Runs one elant-history command (the arguments after the program name) on the history file
// HistoryDbPath names. Results go to out, the one error message to err. Returns the process exit
// status: 0 on success, 1 otherwise.
int RunHistoryTool(const QStringList& args, QTextStream& out, QTextStream& err);

// A time argument as Unix ms: ISO 8601 in UTC ("2026-12-15T08:00:00Z"), with an offset, or in
// local time without one; or relative to nowMs ("-90m", "-24h", "-7d", "-30s"). False when the
// text is neither.
bool ParseTimeArgument(const QString& text, int64_t nowMs, int64_t& ms);
