#pragma once

#include "HostCounters.h"
#include "MetricsText.h"

#include <QObject>
#include <memory>

class TMonitor;

// What counts one monitor's requests into its host's counters, kept as the monitor's child: they
// count from when the monitor's sinks are attached (TTargetSinks), across the monitor's runs, so
// they never go back within a process while the monitor is watched. The counters themselves may
// outlive the monitor (the service keeps a host's counters across the monitors a reload makes for
// it).
class TMonitorCounters : public QObject {
  Q_OBJECT
public:
  // Counts into kept (not null).
  TMonitorCounters(TMonitor& monitor, std::shared_ptr<THostCounters> kept);

  // The counting of a monitor; null when none was attached.
  static const TMonitorCounters* Of(const TMonitor& monitor);

  THostCounters& Counters;

  // Counts nothing more of this monitor (requests still in flight included).
  void StopCounting();

private:
  std::shared_ptr<THostCounters> FKept;
};

// A monitor's figures for the metrics page under the name its view gives its host: its counters
// (none counted when it has none) and the states of its alerts when it has them.
THostSample SampleOf(const QString& host, const TMonitor& monitor);
// The same with counters kept elsewhere (the service keeps a host's counters beyond its monitor).
THostSample SampleOf(const QString& host, const TMonitor& monitor, const THostCounters& counters);
