#include "ServiceSettings.h"

#include "settings/RegApi.h"
#include "settings/RegDatabase.h"
#include "settings/RegLocation.h"
#include "settings/SettingsKeys.h"

#include <QFileInfo>

bool ReadServiceSettings(bool withRows, TServiceSettings& settings, QString& error)
{
  settings = {};
  const QString path = RootFilePath(HKEY_CURRENT_USER);
  const QFileInfo file(path);
  if (file.exists() && !file.isFile()) {
    error = QStringLiteral("the settings file %1 is not a file").arg(path);
    return false;
  }
  // One read of the program's key tells a file that cannot be read now (locked, unreadable) from
  // one that is fine; a damaged file reads as empty there, so its health is checked besides.
  HKEY key = 0;
  const LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    const QString detail = RegLastErrorDetail();
    error = QStringLiteral("the settings file %1 cannot be read: %2")
                .arg(path, detail.isEmpty() ? RegErrorMessage(result) : detail);
    return false;
  }
  if (file.exists() && !RootFileHealthy(path)) {
    error = QStringLiteral("the settings file %1 is damaged").arg(path);
    return false;
  }
  settings.Rules = LoadAlertRules(settings.Problems);
  if (withRows) settings.Hosts = BoardHosts();
  return true;
}
