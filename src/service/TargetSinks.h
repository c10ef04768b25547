#pragma once

#include "AlertEvaluator.h"
#include "AlertRule.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TAlertCommands;
class TAlertTraces;
class THistoryStore;
class TMonitor;
class TMonitorAlerts;
class TMonitorCounters;
class TRunReport;
struct THostCounters;

// What a view wants attached to one monitor besides the counters, which every monitor gets. The
// main window, the board and the service each fill one in their own terms.
struct TSinkRequest {
  // Where the counts go: a set kept beyond the monitor (the service keeps a host's set across the
  // monitors its reloads make); empty: a set of the monitor's own.
  std::shared_ptr<THostCounters> Counters;
  // The history the runs go into; null for none.
  THistoryStore* History = nullptr;
  // The file each request gets a line in; empty for none (the main window opens one later from its
  // menu, on the report's recorder).
  QString RecordFile;
  // The record file could not be opened, or failed later: a message naming the file.
  std::function<void(const QString& message)> OnRecordProblem;
  // Whether outage notices are shown, and how; the report's notifier holds the switch afterwards.
  bool NotifyOutages = true;
  std::function<void(const QString& summary, const QString& body)> OnOutageNotice;
  // The alerts: the commands their crossings run (required), where a raised rule's path trace
  // starts (null for none), and the name the rules are matched against (empty: the monitor's host).
  TAlertCommands* Commands = nullptr;
  TAlertTraces* Traces = nullptr;
  QString AlertHost;
  // When set, the rules are read again as each run starts; unset, they change only by SetRules.
  std::function<std::vector<TAlertRule>()> Rules;
  std::function<void(const QString& summary, const QString& body)> OnAlertNotice;
  // A rule crossed, before it is announced (the service's event line).
  std::function<void(const TAlertRule& rule, const TAlertCrossing& crossing, const QString& trace)> OnAlertCrossed;
};

// Everything that follows a monitor's requests beyond its views, attached in one place and in one
// order, which is the order each of them hears of a request: the counters first; then the history,
// the record file and the outage notices; the alerts last, so that by the time a crossing runs its
// command or shows its notice, the request that caused it is counted, kept and written. The metrics
// read the counters and the alerts' states. Lives as the monitor's child; a monitor has one.
class TTargetSinks : public QObject {
  Q_OBJECT
public:
  // Attaches what request asks for to monitor; a monitor that has its sinks already keeps them,
  // and the request is ignored.
  static TTargetSinks& Attach(TMonitor& monitor, TSinkRequest request);
  // The sinks of a monitor; null when none were attached.
  static TTargetSinks* Of(const TMonitor& monitor);

  ~TTargetSinks() override;

  THostCounters& Counters() const;
  TMonitorCounters& Counting() const { return *FCounting; }
  // The record file and the outage notices; a view may switch them as its menu says.
  TRunReport& Report() const { return *FReport; }
  TMonitorAlerts& Alerts() const { return *FAlerts; }

private:
  TTargetSinks(TMonitor& monitor, TSinkRequest request);

  TMonitorCounters* FCounting = nullptr;  // the monitor's child
  std::unique_ptr<TRunReport> FReport;
  TMonitorAlerts* FAlerts = nullptr;  // the monitor's child
};
