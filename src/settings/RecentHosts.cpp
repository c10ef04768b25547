/*
 * Keeps the list of recently started hosts in one text value of the user's settings. Loading
 * splits that text into names and storing joins them again. A starting run instead reads, reorders
 * and writes the value inside a single update, so nothing can come between its read and its write.
 */
#include "RecentHosts.h"

#include "HostListText.h"
#include "MyReg.h"
#include "MyRegistry.h"
#include "RegApi.h"
#include "RegData.h"
#include "SettingsKeys.h"

void TRecentHosts::SetHosts(const QStringList& hosts)
{
  FHosts = hosts;
}

void TRecentHosts::MoveToFront(const QString& host)
{
  for (qsizetype i = 0; i < FHosts.size(); ++i)
    if (FHosts[i].compare(host, Qt::CaseInsensitive) == 0) {
      FHosts.removeAt(i);
      break;
    }
  FHosts.prepend(host);
  // One entry goes at most: a longer list read from the store is kept as it is, and only lists
  // made by starts alone stay within eight.
  if (FHosts.size() > MaxCount) FHosts.removeLast();
}

void TRecentHosts::Load()
{
  FHosts = SplitHostListText(ReadRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue));
}

void TRecentHosts::Store() const
{
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue, JoinHostListText(FHosts));
}

QStringList StoreStartedHost(const QString& host)
{
  TRecentHosts list;
  const LONG result = RegUpdateValue(
      HKEY_CURRENT_USER, SettingsKey, RecentHostsValue, [&](const std::optional<TRegValue>& stored) {
        // The store may run this function a second time after meeting a damaged file, so the list
        // is filled anew from what is stored now.
        list.SetHosts(SplitHostListText(RegValueText(stored)));
        list.MoveToFront(host);
        return TRegValue{RecentHostsValue, REG_SZ, StringToRegData(JoinHostListText(list.Hosts()))};
      });
  if (result != ERROR_SUCCESS)
    throw ERegistryException(
        WithStoreDetail(QStringLiteral("Failed to set data for '%1'").arg(RecentHostsValue), RegLastErrorDetail()));
  return list.Hosts();
}
