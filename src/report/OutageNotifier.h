#pragma once

#include "support/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

// An outage as a user away from the window should hear of it: one notice when the monitor judges
// that an outage began (the "No Reply Since" note appears), one more when it judges it ended, and
// nothing once the run has been stopped. The judgement and its figures are the monitor's; this
// only words them. Knows nothing of how a notice is shown.
class TOutageNotifier {
public:
  // Shows one notice: a summary line and a body.
  std::function<void(const QString& summary, const QString& body)> OnNotify;

  // Whether notices are shown at all. An outage that began while they were off stays silent to
  // its end, so that a "replies again" never comes without its "no reply".
  bool Enabled = true;

  void RunStarted(const QString& host);
  // The monitor judged that an outage began; since (local time) is the last reply the no-reply
  // note names.
  void OutageBegan(TDateTime since);
  // The monitor judged that the outage ended: how long it lasted and how many requests it lost.
  void OutageEnded(double seconds, int64_t lost);
  void RunStopped();

  bool InOutage() const { return FInOutage; }

private:
  QString FHost;
  bool FRunning = false;
  bool FInOutage = false;
  bool FAnnounced = false;
};

// A length of time for a person: "13 s", "2 min 13 s", "1 h 5 min", "2 d 3 h". Whole seconds,
// rounded to the nearest; the larger units are counted down, never rounded up.
QString OutageDurationText(double seconds);

// The time a notice names: "14:03:12", with the date before it ("2026-12-14 14:03:12") when it
// is not on the same day as now.
QString OutageTimeText(TDateTime time, TDateTime now);
