#pragma once

#include "AlertEvaluator.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class TAlertCommands;
class TAlertTraces;
class TMonitor;

// The alert rules judged for one monitor, the one place a target's alerts live for every view:
// after every settled request of its runs, each rule that applies to the host; a crossing is
// announced once (the owner's line, a notice, the rule's command) and a raise starts the host's
// path trace when traces are given. The metrics read the rules' states from here. Lives as the
// monitor's child.
class TMonitorAlerts : public QObject {
  Q_OBJECT
public:
  // host: the name the rules are matched against and the notices use; empty: the monitor's host
  // as it stands. traces: where a raised rule's path trace starts; null for none.
  TMonitorAlerts(TMonitor& monitor, TAlertCommands& commands, TAlertTraces* traces = nullptr, QString host = {});

  // The alerts of a monitor; null when it has none.
  static const TMonitorAlerts* Of(const TMonitor& monitor);

  // Judges these rules (those that apply to the host) from now on. A rule that is unchanged keeps
  // its state (raised or not, its window); a changed or new one starts afresh.
  void SetRules(const std::vector<TAlertRule>& rules);

  // When set, the rules are read again as each run starts (the windows: a change in the Alerts
  // dialog or with elant-reg counts from the next Start); unset, they change only by SetRules.
  std::function<std::vector<TAlertRule>()> Rules;
  // A rule crossed, before it is announced; trace: where the path trace it started is kept
  // (empty for none). The service writes its event line here.
  std::function<void(const TAlertRule& rule, const TAlertCrossing& crossing, const QString& trace)> OnCrossed;
  // Shows one notice; unset, crossings run their commands only.
  std::function<void(const QString& summary, const QString& body)> OnNotify;

  const std::vector<TAlertEvaluator>& Alerts() const { return FAlerts; }
  QString Host() const;

private:
  void RunStarted();
  void Settled(uint32_t number, bool replied, double rttMs);

  TMonitor& FMonitor;
  TAlertCommands& FCommands;
  TAlertTraces* FTraces;
  QString FHost;
  std::vector<TAlertEvaluator> FAlerts;
};

// The user's rules as they stand in the store now; a rule that cannot be used is left out.
std::vector<TAlertRule> UserAlertRules();
