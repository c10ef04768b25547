#pragma once

#include "HostCounters.h"
#include "MetricsText.h"

#include <QObject>

class TMonitor;

// The metrics counts of one monitor, kept as its child: they count from when they are first asked
// for and last as long as the monitor does, across its runs, so they never go back within a
// process while the monitor is watched.
class TMonitorCounters : public QObject {
  Q_OBJECT
public:
  // The counters of this monitor, made and attached on first use.
  static TMonitorCounters& Of(TMonitor& monitor);

  THostCounters Counters;

private:
  explicit TMonitorCounters(TMonitor& monitor);
};

// A monitor's figures for the metrics page under the name its view gives its host, with the
// states of its alerts when it has them.
THostSample SampleOf(const QString& host, TMonitor& monitor);
// The same with counters kept elsewhere (the service keeps a host's counters beyond its monitor).
THostSample SampleOf(const QString& host, const TMonitor& monitor, const THostCounters& counters);
