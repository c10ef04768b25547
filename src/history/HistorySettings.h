#pragma once

#include <QString>

#include <cstdint>

// Where the history lives and how long it is kept.

// Per user (HKEY_CURRENT_USER, under SettingsKey): days of history kept (REG_DWORD, default 30);
// 0 keeps nothing and switches the history off. A DWORD of 2147483648 or more is more days than
// any history spans: it keeps everything.
inline const QString HistoryDaysValue = QStringLiteral("HistoryDays");
constexpr int32_t DefaultHistoryDays = 30;

// The history file: $ELANT_HISTORY_DB when set, else $XDG_DATA_HOME/elant/history.db (an
// absolute XDG_DATA_HOME only), else ~/.local/share/elant/history.db.
QString HistoryDbPath();

// The days kept when the setting asks for more than a signed 32-bit count holds: everything.
constexpr int32_t KeepAllHistoryDays = INT32_MAX;

// The HistoryDays setting; a DWORD too large for a signed 32-bit number reads as
// KeepAllHistoryDays.
int32_t HistoryDays();
