#include "MonitorCounters.h"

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
  connect(&monitor, &TMonitor::RequestSettled, this, [this](uint32_t, bool replied, int32_t rttMs, int32_t) {
    if (replied)
      Counters.AddReply(rttMs);
    else
      ++Counters.Lost;
  });
}

THostSample SampleOf(const QString& host, TMonitor& monitor)
{
  THostSample sample;
  sample.Host = host;
  sample.Address = monitor.Address();
  sample.Counters = TMonitorCounters::Of(monitor).Counters;
  sample.JitterSeconds = monitor.Jitter() / 1000.0;
  sample.Up = !monitor.NoReplyNoteShown();
  return sample;
}
