#include "HostSpec.h"

#include "monitor/RunSettings.h"
#include "settings/BoardRows.h"

namespace {

void AddOnce(std::vector<THostSpec>& hosts, const THostSpec& spec)
{
  if (spec.Host.isEmpty()) return;
  for (const THostSpec& known : hosts)
    if (known.Host.compare(spec.Host, Qt::CaseInsensitive) == 0) return;
  hosts.push_back(spec);
}

}  // namespace

void THostArguments::SetHostText(const QString& text)
{
  FEntries.push_back(TEntry{text, {}, {}});
}

void THostArguments::SetSizeText(const QString& text)
{
  (FEntries.empty() ? FDefaults : FEntries.back()).Size = text.isNull() ? QStringLiteral("") : text;
}

void THostArguments::SetIntervalText(const QString& text)
{
  (FEntries.empty() ? FDefaults : FEntries.back()).Interval = text.isNull() ? QStringLiteral("") : text;
}

std::vector<THostSpec> THostArguments::Hosts() const
{
  std::vector<THostSpec> hosts;
  for (const TEntry& entry : FEntries) {
    const QString& size = entry.Size.isNull() ? FDefaults.Size : entry.Size;
    const QString& interval = entry.Interval.isNull() ? FDefaults.Interval : entry.Interval;
    AddOnce(hosts, THostSpec{entry.Host.trimmed(), PingSizeFromText(size), IntervalFromText(interval)});
  }
  return hosts;
}

std::vector<THostSpec> BoardHosts()
{
  std::vector<THostSpec> hosts;
  for (const TBoardRow& row : LoadBoardRows())
    AddOnce(hosts, THostSpec{row.HostName.trimmed(), PingSizeFromText(QString::number(row.Size)),
                             IntervalFromText(QString::number(row.Interval))});
  return hosts;
}
