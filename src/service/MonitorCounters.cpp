#include "MonitorCounters.h"

#include "MonitorAlerts.h"
#include "monitor/Monitor.h"

TMonitorCounters& TMonitorCounters::Of(TMonitor& monitor)
{
  if (auto* counters = monitor.findChild<TMonitorCounters*>(QString(), Qt::FindDirectChildrenOnly)) return *counters;
  return *new TMonitorCounters(monitor);
}

TMonitorCounters::TMonitorCounters(TMonitor& monitor) : QObject(&monitor)
{
  connect(&monitor, &TMonitor::RequestSent, this, [this] { ++Counters.Requests; });
  // A request is lost when it settles without a reply: its time-out passed, an error report came,
  // or it could not be sent.
  connect(&monitor, &TMonitor::ProbeSettled, this, [this](const TProbeCompletion& completion) {
    if (completion.Fate == pf_Reply)
      Counters.AddReply(completion.RoundTripUs());
    else
      ++Counters.Lost;
  });
}

THostSample SampleOf(const QString& host, TMonitor& monitor)
{
  return SampleOf(host, monitor, TMonitorCounters::Of(monitor).Counters);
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
