#pragma once

#include "report/OutageNotifier.h"
#include "report/RequestRecorder.h"

class TMonitor;

// What a run tells beyond the window: outage notices and the record file. It follows a monitor's
// events (Watch); the window wires the two parts to the desktop and to its menu.
class TRunReport {
public:
  TOutageNotifier Notifier;
  TRequestRecorder Recorder;

  // From now on every run of the monitor is reported here.
  void Watch(TMonitor& monitor);
};
