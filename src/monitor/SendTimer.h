#pragma once

#include "SendScheduler.h"

#include <QObject>
#include <cstdint>
#include <functional>

// One target's send tick in the process's one scheduler (TSendScheduler): a periodic tick with an
// unsigned 32-bit interval in milliseconds on fixed deadlines (start + k x interval on the
// monotonic clock, to the nanosecond), so the schedule never drifts by the time each tick takes
// and never rounds to whole milliseconds. A tick that comes late does not move the later ones; a
// tick missed by a short hold-up still goes out, at once, while a longer stall drops what it
// missed and restarts the beat, so no burst follows. The tick never fires before its deadline.
//
// By default each tick is Timeout on this object's thread. With SetSendOnSchedulerThread the
// tick instead runs that call on the scheduler's own thread, where nothing this thread does can
// hold it back; Timeout then does not come. Used on one thread (the one it lives on).
class TSendTimer : public QObject {
  Q_OBJECT
public:
  static constexpr int64_t CatchUpNs = TSendScheduler::CatchUpNs;

  explicit TSendTimer(QObject* parent = nullptr);
  ~TSendTimer() override;

  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);  // takes effect from the next time the timer is enabled
  bool Enabled() const { return FTarget != 0; }
  // When the next tick is due (CLOCK_MONOTONIC ns), read from the scheduler; 0 while the timer is
  // off.
  int64_t NextDeadlineNs() const;
  void SetEnabled(bool value);
  // Switches the timer on with its first tick at firstDeadlineNs (CLOCK_MONOTONIC ns) instead of
  // one interval from now; the ticks after it keep the interval from there.
  void EnableAt(int64_t firstDeadlineNs);
  // The call each tick runs on the scheduler's thread from the next time the timer is enabled;
  // an empty one brings back Timeout. When disabling returns, the call is not running.
  void SetSendOnSchedulerThread(std::function<void()> send) { FSend = std::move(send); }

  // The deadline of the tick after the one due at `deadline` that fired at `now` (all in ns on
  // one clock): one interval on, or, when that was missed by CatchUpNs or more, one interval
  // from now.
  static int64_t NextDeadline(int64_t deadline, int64_t now, int64_t intervalNs)
  {
    return TSendScheduler::NextDeadline(deadline, now, intervalNs);
  }

signals:
  void Timeout();

protected:
  bool event(QEvent* e) override;

private:
  void Schedule(int64_t firstDeadlineNs);
  void Unschedule();
  int64_t IntervalNs() const;

  uint32_t FInterval = 1000;
  TSendScheduler::TTargetId FTarget = 0;  // 0 while off
  std::function<void()> FSend;
};
