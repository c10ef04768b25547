#pragma once

#include <QString>

#include <cstdint>

// Where the history lives and how long it is kept.

// Per user (HKEY_CURRENT_USER, under SettingsKey): days of history kept (REG_DWORD, default 30);
// 0 keeps nothing and switches the history off.
inline const QString HistoryDaysValue = QStringLiteral("HistoryDays");
constexpr int32_t DefaultHistoryDays = 30;

// The history file: $ELANT_HISTORY_DB when set, else $XDG_DATA_HOME/elant/history.db (an
// absolute XDG_DATA_HOME only), else ~/.local/share/elant/history.db.
QString HistoryDbPath();

// The HistoryDays setting, negative values read as 0.
int32_t HistoryDays();
