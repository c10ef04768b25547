/*
 * Stores the board's rows as subkeys of BoardKey named 1, 2, 3 and so on, each with a host, a size
 * and an interval. Loading collects the subkey names, sorts them as numbers and then reads each
 * row's values; saving deletes the whole key and writes it anew.
 */
#include "BoardRows.h"

#include "MyReg.h"
#include "MyRegistry.h"
#include "SettingsKeys.h"

#include <QStringList>
#include <algorithm>

std::vector<TBoardRow> LoadBoardRows()
{
  QStringList names;
  {
    TMyRegistry registry(GetRegAccess(KEY_READ));
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(BoardKey)) return {};
    registry.GetKeyNames(names);
  }
  // Subkeys are named by their place; the store lists them by name, so "10" before "2".
  std::vector<std::pair<int, QString>> places;
  for (const QString& name : names) {
    bool number = false;
    const int place = name.toInt(&number);
    // Subkeys whose names are not whole numbers are passed over.
    if (number) places.emplace_back(place, name);
  }
  std::sort(places.begin(), places.end());
  std::vector<TBoardRow> rows;
  for (const auto& [place, name] : places) {
    const QString key = BoardKey + u'\\' + name;
    TBoardRow row;
    row.HostName = ReadRegString(HKEY_CURRENT_USER, key, QStringLiteral("HostName"));
    row.Size = ReadRegInteger(HKEY_CURRENT_USER, key, QStringLiteral("Size"), 64);
    row.Interval = ReadRegInteger(HKEY_CURRENT_USER, key, QStringLiteral("Interval"), 1000);
    if (!row.HostName.isEmpty()) rows.push_back(row);
  }
  return rows;
}

void SaveBoardRows(const std::vector<TBoardRow>& rows)
{
  {
    TMyRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // Without this, saving two rows over five would leave subkeys 3 to 5 to be loaded again.
    if (registry.KeyExists(BoardKey)) registry.DeleteKey(BoardKey);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const QString key = BoardKey + u'\\' + QString::number(i + 1);
    WriteRegString(HKEY_CURRENT_USER, key, QStringLiteral("HostName"), rows[i].HostName);
    WriteRegInteger(HKEY_CURRENT_USER, key, QStringLiteral("Size"), rows[i].Size);
    WriteRegInteger(HKEY_CURRENT_USER, key, QStringLiteral("Interval"), rows[i].Interval);
  }
}
