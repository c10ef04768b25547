#pragma once

#include "support/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

// An outage as a user away from the window should hear of it: one notice when a run's
// "No Reply Since" note first appears, one more when the next reply of that run arrives, and
// nothing once the run has been stopped. Knows nothing of how a notice is shown.
class TOutageNotifier {
public:
  // Shows one notice: a summary line and a body.
  std::function<void(const QString& summary, const QString& body)> OnNotify;

  // Whether notices are shown at all. An outage that began while they were off stays silent to
  // its end, so that a "replies again" never comes without its "no reply".
  bool Enabled = true;

  void RunStarted(const QString& host);
  // After each send of the run; noteShown tells whether the window shows the no-reply note, and
  // lastReply (local time) is the time that note names.
  void RequestSent(bool noteShown, TDateTime lastReply);
  // A reply of the run, with its request number, arriving at local time now.
  void ReplyReceived(uint32_t request, TDateTime now);
  void RunStopped();

  bool InOutage() const { return FInOutage; }

private:
  QString FHost;
  bool FRunning = false;
  bool FInOutage = false;
  bool FAnnounced = false;
  TDateTime FOutageSince = 0;  // the last reply before the outage, or the run's start
  int64_t FLastAnswered = -1;  // highest request number answered in this run; -1: none yet
};

// A length of time for a person: "13 s", "2 min 13 s", "1 h 5 min", "2 d 3 h". Whole seconds,
// rounded to the nearest; the larger units are counted down, never rounded up.
QString OutageDurationText(double seconds);

// The time a notice names: "14:03:12", with the date before it ("2026-12-14 14:03:12") when it
// is not on the same day as now.
QString OutageTimeText(TDateTime time, TDateTime now);
