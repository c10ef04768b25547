#pragma once

#include <QObject>
#include <cstdint>

class QSocketNotifier;

// The send tick: a periodic timer with an unsigned 32-bit interval in milliseconds that keeps fixed
// deadlines (start + k x interval on the monotonic clock, to the nanosecond), so the schedule never
// drifts by the time each tick takes and never rounds to whole milliseconds. A tick that comes late
// does not move the later ones; a tick missed by a short hold-up of the main thread still goes out,
// at once, while a longer stall drops what it missed and restarts the beat, so no burst follows.
// The tick itself never fires before its deadline.
class TSendTimer : public QObject {
  Q_OBJECT
public:
  // Deadlines missed by less than this are caught up; a stall longer than this is not.
  static constexpr int64_t CatchUpNs = 250'000'000;

  explicit TSendTimer(QObject* parent = nullptr);
  ~TSendTimer() override;

  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);  // takes effect from the next time the timer is enabled
  bool Enabled() const { return FEnabled; }
  // When the next tick is due (CLOCK_MONOTONIC ns), 0 while the timer is off.
  int64_t NextDeadlineNs() const { return FEnabled ? FDeadlineNs : 0; }
  void SetEnabled(bool value);
  // Switches the timer on with its first tick at firstDeadlineNs (CLOCK_MONOTONIC ns) instead of
  // one interval from now; the ticks after it keep the interval from there.
  void EnableAt(int64_t firstDeadlineNs);

  // The deadline of the tick after the one due at `deadline` that fired at `now` (all in ns on
  // one clock): one interval on, or, when that was missed by CatchUpNs or more, one interval
  // from now.
  static int64_t NextDeadline(int64_t deadline, int64_t now, int64_t intervalNs);

signals:
  void Timeout();

private:
  void Arm();
  void Fired();
  int64_t IntervalNs() const;

  uint32_t FInterval = 1000;
  bool FEnabled = false;
  int FTimerFd = -1;
  QSocketNotifier* FNotifier = nullptr;
  int64_t FDeadlineNs = 0;  // on the monotonic clock
};
