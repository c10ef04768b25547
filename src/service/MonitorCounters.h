#pragma once

#include "HostCounters.h"
#include "MetricsText.h"

#include <QObject>
#include <memory>

class TMonitor;

// What counts one monitor's requests into its host's counters, kept as the monitor's child: they
// count from when they are first asked for, across the monitor's runs, so they never go back
// within a process while the monitor is watched. The counters themselves may outlive the monitor
// (the service keeps a host's counters across the monitors a reload makes for it).
class TMonitorCounters : public QObject {
  Q_OBJECT
public:
  // The counters of this monitor, made and attached on first use; into kept when given (a
  // monitor's counters are attached once: kept counts only on the first call).
  static TMonitorCounters& Of(TMonitor& monitor, std::shared_ptr<THostCounters> kept = {});

  THostCounters& Counters;

  // Counts nothing more of this monitor (requests still in flight included).
  void StopCounting();

private:
  TMonitorCounters(TMonitor& monitor, std::shared_ptr<THostCounters> kept);

  std::shared_ptr<THostCounters> FKept;
};

// A monitor's figures for the metrics page under the name its view gives its host, with the
// states of its alerts when it has them.
THostSample SampleOf(const QString& host, TMonitor& monitor);
// The same with counters kept elsewhere (the service keeps a host's counters beyond its monitor).
THostSample SampleOf(const QString& host, const TMonitor& monitor, const THostCounters& counters);
