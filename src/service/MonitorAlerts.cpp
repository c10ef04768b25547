#include "MonitorAlerts.h"

#include "AlertAnnounce.h"
#include "monitor/Monitor.h"

#include <algorithm>

TMonitorAlerts::TMonitorAlerts(TMonitor& monitor, TAlertCommands& commands)
    : QObject(&monitor), FMonitor(monitor), FCommands(commands)
{
  Rules = [] {
    std::vector<QString> problems;
    return LoadAlertRules(problems);
  };
  connect(&monitor, &TMonitor::RunStarted, this, &TMonitorAlerts::RunStarted);
  connect(&monitor, &TMonitor::ProbeSettled, this, [this](const TProbeCompletion& completion) {
    const bool replied = completion.Fate == pf_Reply;
    Settled(static_cast<uint32_t>(completion.Request), replied,
            replied ? static_cast<double>(completion.RoundTripUs()) / 1000.0 : 0.0);
  });
}

void TMonitorAlerts::RunStarted()
{
  // A rule that is unchanged keeps its state across runs, as in the service; the window empties.
  std::vector<TAlertEvaluator> alerts;
  for (const TAlertRule& rule : Rules()) {
    if (!rule.AppliesTo(FMonitor.Host())) continue;
    auto same = std::find_if(FAlerts.begin(), FAlerts.end(),
                             [&](const TAlertEvaluator& a) { return a.Rule() == rule; });
    alerts.push_back(same != FAlerts.end() ? *same : TAlertEvaluator(rule));
    alerts.back().RunStarted();
  }
  FAlerts = std::move(alerts);
}

void TMonitorAlerts::Settled(uint32_t number, bool replied, double rttMs)
{
  const bool noteShown = FMonitor.NoReplyNoteShown();
  for (TAlertEvaluator& alert : FAlerts)
    if (const auto crossing = alert.Settle(number, replied, rttMs, noteShown))
      AnnounceCrossing(FMonitor.Host(), FMonitor.Address(), alert.Rule(), *crossing, FCommands, OnNotify);
}
