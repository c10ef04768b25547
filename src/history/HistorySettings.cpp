#include "HistorySettings.h"

#include "settings/MyReg.h"
#include "settings/SettingsKeys.h"
#include "settings/WinReg.h"

#include <QDir>
#include <QtGlobal>

QString HistoryDbPath()
{
  const QString explicitPath = qEnvironmentVariable("ELANT_HISTORY_DB");
  if (!explicitPath.isEmpty()) return explicitPath;
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/elant/history.db");
}

int32_t HistoryDays()
{
  const int32_t days = ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, HistoryDaysValue, DefaultHistoryDays);
  return days < 0 ? 0 : days;
}
