#include "SendTimer.h"

#include "support/ClockNs.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace {

constexpr int64_t NsPerMs = 1000000;

}  // namespace

TSendTimer::TSendTimer(QObject* parent) : QObject(parent) {}

TSendTimer::~TSendTimer()
{
  // Before the object goes: no tick is posted to it afterwards, and what was posted goes with it.
  Unschedule();
}

int64_t TSendTimer::IntervalNs() const
{
  return std::max<int64_t>(1, static_cast<int64_t>(FInterval)) * NsPerMs;
}

int64_t TSendTimer::NextDeadlineNs() const
{
  return FTarget == 0 ? 0 : TSendScheduler::Process().DeadlineNs(FTarget);
}

void TSendTimer::SetInterval(uint32_t ms)
{
  FInterval = ms;
  // As with a window timer, a new interval restarts the count.
  if (Enabled()) Schedule(MonotonicNs() + IntervalNs());
}

void TSendTimer::SetEnabled(bool value)
{
  if (value == Enabled()) return;
  if (value)
    Schedule(MonotonicNs() + IntervalNs());
  else
    Unschedule();
}

void TSendTimer::EnableAt(int64_t firstDeadlineNs)
{
  Schedule(firstDeadlineNs);
}

void TSendTimer::Schedule(int64_t firstDeadlineNs)
{
  Unschedule();
  TSendScheduler& scheduler = TSendScheduler::Process();
  if (FSend) {
    FTarget = scheduler.AddOnSchedulerThread(firstDeadlineNs, IntervalNs(), FSend);
    return;
  }
  // The scheduler's thread only posts a wake-up; the tick itself, and the next deadline, are
  // taken here when it arrives, so that a tick held up by this thread is caught up by the rule.
  FTarget = scheduler.AddPosted(firstDeadlineNs, IntervalNs(),
                                [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); });
}

void TSendTimer::Unschedule()
{
  if (FTarget == 0) return;
  TSendScheduler::Process().Remove(std::exchange(FTarget, 0));
}

bool TSendTimer::event(QEvent* e)
{
  if (e->type() != QEvent::User) return QObject::event(e);
  TSendScheduler& scheduler = TSendScheduler::Process();
  // A wake-up left over from an earlier schedule finds the current one not due.
  if (FTarget == 0 || !scheduler.AwaitsRearm(FTarget)) return true;
  const int64_t deadline = scheduler.DeadlineNs(FTarget);
  scheduler.Rearm(FTarget, NextDeadline(deadline, MonotonicNs(), IntervalNs()));
  emit Timeout();  // last: the handler may disable the timer
  return true;
}
