#pragma once

#include "AlertEvaluator.h"

#include <QObject>
#include <functional>
#include <vector>

class TAlertCommands;
class TMonitor;

// The user's alert rules judged for one monitor that a window shows: after every settled request
// of its runs, each rule that applies to the run's host; a crossing is announced as the service
// announces it. The rules are read again as each run starts, so a change in the Alerts dialog or
// with elant-reg counts from the next Start. Lives as the monitor's child.
class TMonitorAlerts : public QObject {
  Q_OBJECT
public:
  TMonitorAlerts(TMonitor& monitor, TAlertCommands& commands);

  // Shows one notice; unset, crossings run their commands only.
  std::function<void(const QString& summary, const QString& body)> OnNotify;
  // The rules as they stand now (the user's rules unless a test gives its own).
  std::function<std::vector<TAlertRule>()> Rules;

  const std::vector<TAlertEvaluator>& Alerts() const { return FAlerts; }

private:
  void RunStarted();
  void Settled(uint32_t number, bool replied, double rttMs);

  TMonitor& FMonitor;
  TAlertCommands& FCommands;
  std::vector<TAlertEvaluator> FAlerts;
};
