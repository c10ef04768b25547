/*
 * Turns board rows into the hosts to watch, in row order, with names trimmed and blank or repeated
 * ones dropped.
 */
#include "HostSpec.h"

#include "monitor/RunSettings.h"

std::vector<THostSpec> HostsOf(const std::vector<TBoardRow>& rows)
{
  std::vector<THostSpec> hosts;
  for (const TBoardRow& row : rows) {
    const QString host = row.HostName.trimmed();
    if (host.isEmpty()) continue;
    bool known = false;
    // Rows "a" and " A " give one host, spelt "a", with the first row's size and interval.
    for (const THostSpec& spec : hosts) known = known || spec.Host.compare(host, Qt::CaseInsensitive) == 0;
    if (!known)
      hosts.push_back(
          {host, PingSizeFromText(QString::number(row.Size)), IntervalFromText(QString::number(row.Interval))});
  }
  return hosts;
}

std::vector<THostSpec> BoardHosts()
{
  return HostsOf(LoadBoardRows());
}
