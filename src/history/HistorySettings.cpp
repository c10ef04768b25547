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
  // The DWORD comes as a signed number: one of 2^31 or more reads negative, and is a wish to
  // keep a great deal, never to delete everything.
  const int32_t days = ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, HistoryDaysValue, DefaultHistoryDays);
  return days < 0 ? KeepAllHistoryDays : days;
}
