#pragma once

#include "OutageNotifier.h"
#include "RequestRecorder.h"

class TPing;
class TPingData;

// What a run tells beyond the window: outage notices and the record file. The window calls one
// method at each point of a run and wires the two parts to the desktop and to its menu.
class TRunReport {
public:
  TOutageNotifier Notifier;
  TRequestRecorder Recorder;

  void RunStarted(const QString& host);
  // After the send of request `request` through `ping`; noteShown and lastReply as the window's
  // "No Reply Since" note has them.
  void RequestSent(const TPing& ping, uint32_t request, bool noteShown, TDateTime lastReply);
  void ReplyReceived(const TPingData& reply);
  void RunStopped();
};
