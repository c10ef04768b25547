#pragma once

#include "AlertCommands.h"
#include "AlertEvaluator.h"
#include "AlertRule.h"
#include "AlertTraces.h"
#include "HostSpec.h"
#include "MetricsText.h"
#include "TargetSinks.h"
#include "monitor/Monitor.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

// The monitors of the headless service, one per host, and what it tells about them: one event
// line per outage start and end and per alert raised or cleared, a summary line per host every
// SummaryIntervalMs, the figures of the metrics page, and the alerts' notices and commands. It
// only subscribes to the monitors' events and reads their queries; each host's one set of
// counters, read by the metrics and the summaries, is kept here per host name as long as the
// runner: it outlasts a monitor's runs and the monitor itself, so that a host left out by one
// reload and named again by the next goes on counting where it was (a counter never goes down).
// Main thread only.
class THeadlessRunner : public QObject {
  Q_OBJECT
public:
  explicit THeadlessRunner(TMonitor::TPingFactory pingFactory = {}, QObject* parent = nullptr);
  ~THeadlessRunner() override;

  // Watches exactly these hosts from now on: monitors of hosts no longer named stop and go, new
  // hosts start, a host whose size or interval changed starts a new run (its counters go on), and
  // the others run on untouched. Host names are compared without regard to case. A host that cannot start is retried at
  // every summary.
  void SetHosts(const std::vector<THostSpec>& hosts);
  // Judges these rules from now on. A rule that is unchanged keeps its state (raised or not, its
  // window); a changed or new one starts afresh.
  void SetRules(const std::vector<TAlertRule>& rules);
  // Stops every run; replies still in flight are no longer counted.
  void StopAll();
  // Writes one summary line per host now, covering the time since the previous one.
  void WriteSummaries();

  // The figures of every host, for the metrics page.
  std::vector<THostSample> Samples() const;
  // The monitor of a host; null when it is not watched. For tests.
  TMonitor* MonitorOf(const QString& host) const;
  TAlertCommands& Commands() { return *FCommands; }
  // The path traces that raised alerts start (none until its prober factory is set).
  TAlertTraces& Traces() { return *FTraces; }

  // Each event line, without its line end (standard output in the service).
  std::function<void(const QString& line)> OnLine;
  // Problems worth a line on standard error: a host that cannot start, a failing command.
  std::function<void(const QString& message)> OnProblem;
  // A desktop notice of an alert raised or cleared.
  std::function<void(const QString& summary, const QString& body)> OnNotify;
  // A path trace began: one a raised alert started (alert: what the alert says of itself) or, as
  // the service passes them on, one of --path (alert empty). The history hooks in here.
  std::function<void(TPathTarget& target, const QString& host, const QString& alert)> OnPathTrace;
  // What every host's monitor gets attached beside its counters and alerts, which the runner
  // fills in: the history, the record file, the outage notices. Set before the first SetHosts.
  TSinkRequest Sinks;

  // Milliseconds between summaries; set before the first SetHosts.
  int SummaryIntervalMs = 60000;

private:
  struct THostRun;
  // Queues a run to start; SetHosts starts the queued ones together, spread over their interval.
  void StartRun(THostRun& run);
  void StartWaitingRuns();
  void RunBegan(THostRun& run);
  void StartFailed(THostRun& run, QString error);
  void Crossed(const THostRun& run, const TAlertRule& rule, const TAlertCrossing& crossing, const QString& trace);
  void Line(const QString& event, const THostRun& run, std::vector<std::pair<QString, QString>> fields);
  void Problem(const QString& message);
  void SummaryTick();

  TMonitor::TPingFactory FPingFactory;
  std::vector<std::unique_ptr<THostRun>> FRuns;
  std::vector<THostRun*> FStarting;  // runs of FRuns that SetHosts is about to start
  // By host name case-folded; each host's one set, shared with its monitor's counting, so that it
  // outlives the monitor.
  std::map<QString, std::shared_ptr<THostCounters>> FCounters;
  std::vector<TAlertRule> FRules;
  TAlertCommands* FCommands;
  TAlertTraces* FTraces;
  QTimer* FSummaryTimer;
};
