#pragma once

#include "monitor/Monitor.h"

// What tests may change of a monitor: its history, so that a test can move the last reply into
// the past without waiting for it.
class TMonitorProbe {
public:
  explicit TMonitorProbe(TMonitor& monitor) : Monitor(monitor) {}

  TMonitor& Monitor;
  TPingHistory& History() const { return Monitor.FHistory; }
};
