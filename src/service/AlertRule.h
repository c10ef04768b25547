#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// What a rule watches, each judged over the rule's window of settled requests.
enum TAlertMetric : uint8_t {
  am_Loss,    // share of the window's requests that went unanswered, in percent
  am_Rtt,     // average round-trip time of the window's replies, ms
  am_Rtt95,   // 95th percentile (nearest rank) of the window's round-trip times, ms
  am_Jitter,  // RTP's interarrival jitter estimate over the window's replies, ms
  am_Outage,  // the no-reply note: 1 while it stands, else 0
};

// One threshold rule. It is raised when its value reaches Raise and cleared when the value falls
// to Clear or below; Clear lies below Raise, so a value between the two changes nothing.
struct TAlertRule {
  QString Name;  // the rule's subkey
  QString Host;  // the host as typed; empty: every host
  TAlertMetric Metric = am_Loss;
  int32_t Window = 1;  // settled requests, by request number
  double Raise = 0;
  double Clear = 0;
  QString Command;  // optional; split into words, run without a shell
  // Seconds the host's path is traced from the moment the rule raises (when it is not traced
  // already), the rounds kept in the history with the alert; 0: no trace.
  uint32_t TraceSeconds = DefaultTraceSeconds;
  static constexpr uint32_t DefaultTraceSeconds = 60;
  // The longest trace a rule may ask for: a day.
  static constexpr uint32_t MaxTraceSeconds = 86400;
  bool operator==(const TAlertRule&) const = default;
  bool AppliesTo(const QString& host) const { return Host.isEmpty() || Host.compare(host, Qt::CaseInsensitive) == 0; }
};

// The metric's name as rules and commands spell it ("loss", "rtt", "rtt95", "jitter", "outage").
QString AlertMetricName(TAlertMetric metric);
std::optional<TAlertMetric> AlertMetricFromName(const QString& name);

// The largest window a rule may have: a day of requests at the shortest interval.
inline constexpr int32_t MaxAlertWindow = 24 * 3600 * 20;

// Where the rules live in the user's registry: one subkey per rule.
inline const QString AlertsKey = QStringLiteral("Software\\Hollin\\Elant\\Alerts");

// The user's rules, in the store's order of subkeys. A rule that cannot be used (unknown metric,
// a window outside 1..MaxAlertWindow, a Raise or Clear that is not a number, Clear not below Raise) is left out and
// named in problems, one line each.
std::vector<TAlertRule> LoadAlertRules(std::vector<QString>& problems);
