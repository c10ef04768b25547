/*
 * Judges alert rules against the settled requests of one monitor and passes on each crossing. The
 * monitor's signals drive it: a run's start refreshes the rules and resets their windows, and each
 * settled probe goes through every evaluator in FAlerts. A crossing may start a path trace, then
 * reaches OnCrossed and last the announcement.
 */
#include "MonitorAlerts.h"

#include "AlertAnnounce.h"
#include "AlertTraces.h"
#include "monitor/Monitor.h"

#include <QDateTime>
#include <algorithm>

TMonitorAlerts::TMonitorAlerts(TMonitor& monitor, TAlertCommands& commands, TAlertTraces* traces, QString host)
    : QObject(&monitor), FMonitor(monitor), FCommands(commands), FTraces(traces), FHost(std::move(host))
{
  connect(&monitor, &TMonitor::RunStarted, this, &TMonitorAlerts::RunStarted);
  // Rules are judged in milliseconds with their fraction: 1500 µs becomes 1.5. A request without a
  // reply passes 0.
  connect(&monitor, &TMonitor::ProbeSettled, this, [this](const TProbeCompletion& completion) {
    const bool replied = completion.Fate == pf_Reply;
    Settled(static_cast<uint32_t>(completion.Request), replied,
            replied ? static_cast<double>(completion.RoundTripUs()) / 1000.0 : 0.0);
  });
}

const TMonitorAlerts* TMonitorAlerts::Of(const TMonitor& monitor)
{
  return monitor.findChild<TMonitorAlerts*>(QString(), Qt::FindDirectChildrenOnly);
}

QString TMonitorAlerts::Host() const
{
  return FHost.isEmpty() ? FMonitor.Host() : FHost;
}

void TMonitorAlerts::SetRules(const std::vector<TAlertRule>& rules)
{
  const QString host = Host();
  std::vector<TAlertEvaluator> alerts;
  for (const TAlertRule& rule : rules) {
    if (!rule.AppliesTo(host)) continue;
    auto same = std::find_if(FAlerts.begin(), FAlerts.end(),
                             [&](const TAlertEvaluator& a) { return a.Rule() == rule; });
    // The evaluator is copied, not moved, so a rule listed twice finds the same state both times.
    alerts.push_back(same != FAlerts.end() ? *same : TAlertEvaluator(rule));
  }
  FAlerts = std::move(alerts);
}

void TMonitorAlerts::RunStarted()
{
  // Comes before the loop, so that evaluators carried over by SetRules have their windows emptied
  // too.
  if (Rules) SetRules(Rules());
  // A new run numbers its requests from 0 again: the windows empty, a raised rule stays raised.
  for (TAlertEvaluator& alert : FAlerts) alert.RunStarted();
}

void TMonitorAlerts::Settled(uint32_t number, bool replied, double rttMs)
{
  // Read once, so that all rules judge this request by the same note state.
  const bool noteShown = FMonitor.NoReplyNoteShown();
  for (TAlertEvaluator& alert : FAlerts) {
    const auto crossing = alert.Settle(number, replied, rttMs, noteShown);
    if (!crossing) continue;
    const TAlertRule& rule = alert.Rule();
    const QString host = Host();
    // A raised alert traces the host's path for a while; the line and the notice say where it is kept.
    const QString trace = crossing->Raised && FTraces
                              ? FTraces->Trace(host, FMonitor.Address(), rule, QDateTime::currentMSecsSinceEpoch())
                              : QString();
    // OnCrossed must not call SetRules, which would replace FAlerts while this loop and rule still
    // refer to it.
    if (OnCrossed) OnCrossed(rule, *crossing, trace);
    AnnounceCrossing(host, FMonitor.Address(), rule, *crossing, FCommands, OnNotify, trace);
  }
}

std::vector<TAlertRule> UserAlertRules()
{
  std::vector<QString> problems;
  return LoadAlertRules(problems);
}
