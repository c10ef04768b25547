#include "MonitorCounters.h"

#include "MonitorAlerts.h"
#include "monitor/Monitor.h"

#include <utility>

const TMonitorCounters* TMonitorCounters::Of(const TMonitor& monitor)
{
  return monitor.findChild<TMonitorCounters*>(QString(), Qt::FindDirectChildrenOnly);
}

TMonitorCounters::TMonitorCounters(TMonitor& monitor, std::shared_ptr<THostCounters> kept)
    : QObject(&monitor), Counters(*kept), FKept(std::move(kept))
{
  connect(&monitor, &TMonitor::RequestSent, this, [this] { Counters.AddRequest(); });
  // A request is lost when it settles without a reply: its time-out passed, an error report came,
  // or it could not be sent. The metrics and the alerts take the µs; the summary lines whole ms.
  connect(&monitor, &TMonitor::ProbeSettled, this, [this](const TProbeCompletion& completion) {
    if (completion.Fate == pf_Reply)
      Counters.AddReply(completion.RoundTripUs(), completion.RoundTripMs());
    else
      Counters.AddLost();
  });
}

void TMonitorCounters::StopCounting()
{
  disconnect(parent(), nullptr, this, nullptr);
}

THostSample SampleOf(const QString& host, const TMonitor& monitor)
{
  static const THostCounters none;
  const TMonitorCounters* counting = TMonitorCounters::Of(monitor);
  return SampleOf(host, monitor, counting ? counting->Counters : none);
}

THostSample SampleOf(const QString& host, const TMonitor& monitor, const THostCounters& counters)
{
  THostSample sample;
  sample.Host = host;
  sample.Address = monitor.Address();
  sample.Counters = counters;
  sample.JitterSeconds = monitor.Jitter() / 1000.0;
  // A host that is not being watched (its name did not resolve, its run could not start or was
  // stopped) is not known to be up.
  sample.Up = monitor.Running() && !monitor.NoReplyNoteShown();
  // The rules' states as the monitor's one alert evaluation holds them.
  if (const TMonitorAlerts* alerts = TMonitorAlerts::Of(monitor))
    for (const TAlertEvaluator& alert : alerts->Alerts()) sample.Alerts.push_back({alert.Rule().Name, alert.Active()});
  return sample;
}
