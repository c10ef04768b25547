/*
 * Loads the alert rules from the user's registry and maps metrics to their names and back. Each
 * subkey is read and checked field by field; the first check that fails adds one line to problems
 * and skips that rule, while the others still load. The evaluator relies on these checks, since it
 * corrects only a window below 1 and compares the thresholds as given.
 */
#include "AlertRule.h"

#include <algorithm>

#include "settings/MyReg.h"
#include "settings/MyRegistry.h"

#include <QStringList>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Both name lookups search this table, so a metric without a row can't be used in a rule and has
// an empty name in notices.
constexpr std::array<std::pair<TAlertMetric, const char*>, 5> MetricNames{{
    {am_Loss, "loss"},
    {am_Rtt, "rtt"},
    {am_Rtt95, "rtt95"},
    {am_Jitter, "jitter"},
    {am_Outage, "outage"},
}};

bool ReadThreshold(const QString& key, const QString& name, double& value)
{
  bool ok = false;
  value = ReadRegString(HKEY_CURRENT_USER, key, name).trimmed().toDouble(&ok);
  return ok && std::isfinite(value);
}

}  // namespace

QString AlertMetricName(TAlertMetric metric)
{
  for (const auto& [m, name] : MetricNames)
    if (m == metric) return QString::fromLatin1(name);
  return {};
}

std::optional<TAlertMetric> AlertMetricFromName(const QString& name)
{
  for (const auto& [m, text] : MetricNames)
    if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return m;
  return std::nullopt;
}

std::vector<TAlertRule> LoadAlertRules(std::vector<QString>& problems)
{
  QStringList names;
  {
    TMyRegistry registry(GetRegAccess(KEY_READ));
    registry.SetRootKey(HKEY_CURRENT_USER);
    // Without the Alerts key there are simply no rules, which is not reported as a problem.
    if (!registry.OpenKeyReadOnly(AlertsKey)) return {};
    registry.GetKeyNames(names);
  }
  std::vector<TAlertRule> rules;
  for (const QString& name : names) {
    const QString key = AlertsKey + u'\\' + name;
    TAlertRule rule;
    rule.Name = name;
    rule.Host = ReadRegString(HKEY_CURRENT_USER, key, QStringLiteral("Host")).trimmed();
    const QString metricText = ReadRegString(HKEY_CURRENT_USER, key, QStringLiteral("Metric")).trimmed();
    const auto metric = AlertMetricFromName(metricText);
    if (!metric) {
      problems.push_back(QStringLiteral("alert rule %1: unknown metric '%2'").arg(name, metricText));
      continue;
    }
    rule.Metric = *metric;
    // A missing Window reads as 0 and so fails the range check below, except for the outage
    // metric, which doesn't use a window.
    rule.Window = ReadRegInteger(HKEY_CURRENT_USER, key, QStringLiteral("Window"), 0);
    // The window is held in memory, one entry per request.
    if (rule.Metric != am_Outage && (rule.Window < 1 || rule.Window > MaxAlertWindow)) {
      problems.push_back(QStringLiteral("alert rule %1: Window must be 1 to %2").arg(name).arg(MaxAlertWindow));
      continue;
    }
    if (!ReadThreshold(key, QStringLiteral("Raise"), rule.Raise) ||
        !ReadThreshold(key, QStringLiteral("Clear"), rule.Clear)) {
      problems.push_back(QStringLiteral("alert rule %1: Raise and Clear must be numbers").arg(name));
      continue;
    }
    // With Clear at or above Raise one value could both raise and clear: the alert would flap.
    if (!(rule.Clear < rule.Raise)) {
      problems.push_back(QStringLiteral("alert rule %1: Clear must be below Raise").arg(name));
      continue;
    }
    // The command's quoting is not checked here; a command that can't be split is reported when
    // the alert tries to run it.
    rule.Command = ReadRegString(HKEY_CURRENT_USER, key, QStringLiteral("Command"));
    // A DWORD of 2^31 or more reads as negative: as long a trace as a rule may have.
    const int32_t trace = ReadRegInteger(HKEY_CURRENT_USER, key, QStringLiteral("TraceSeconds"),
                                         static_cast<int32_t>(TAlertRule::DefaultTraceSeconds));
    // The sign is tested before the cast to unsigned. A stored 100000 is cut to 86400, and 0 stays
    // 0, which means no trace.
    rule.TraceSeconds = trace < 0 ? TAlertRule::MaxTraceSeconds
                                  : std::min(static_cast<uint32_t>(trace), TAlertRule::MaxTraceSeconds);
    rules.push_back(rule);
  }
  return rules;
}
