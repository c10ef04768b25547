#pragma once

#include "monitor/Monitor.h"

// What tests may reach of a monitor: its history, so that a test can move the last reply into the
// past without waiting for it, and its send tick, so that a test sends when it chooses.
class TMonitorProbe {
public:
  explicit TMonitorProbe(TMonitor& monitor) : Monitor(monitor) {}

  TMonitor& Monitor;
  TPingHistory& History() const { return Monitor.FHistory; }
  void Tick() const { Monitor.Tick(); }
};
