#include "SendTimer.h"

#include "support/ClockNs.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int64_t NsPerMs = 1000000;
constexpr int64_t NsPerSec = 1000000000;

}  // namespace

TSendTimer::TSendTimer(QObject* parent) : QObject(parent)
{
  // A timer descriptor wakes the event loop at the deadline itself, where a QTimer would round
  // each wait up to a whole millisecond.
  FTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (FTimerFd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
  FNotifier = new QSocketNotifier(FTimerFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TSendTimer::Fired);
}

TSendTimer::~TSendTimer()
{
  delete FNotifier;
  close(FTimerFd);
}

int64_t TSendTimer::IntervalNs() const
{
  return std::max<int64_t>(1, static_cast<int64_t>(FInterval)) * NsPerMs;
}

void TSendTimer::SetInterval(uint32_t ms)
{
  FInterval = ms;
  if (FEnabled) {
    // As with a window timer, a new interval restarts the count.
    FDeadlineNs = MonotonicNs() + IntervalNs();
    Arm();
  }
}

void TSendTimer::SetEnabled(bool value)
{
  if (value == FEnabled) return;
  FEnabled = value;
  if (!value) {
    const itimerspec off{};
    timerfd_settime(FTimerFd, 0, &off, nullptr);
    return;
  }
  FDeadlineNs = MonotonicNs() + IntervalNs();
  Arm();
}

void TSendTimer::EnableAt(int64_t firstDeadlineNs)
{
  FEnabled = true;
  FDeadlineNs = firstDeadlineNs;
  Arm();
}

void TSendTimer::Arm()
{
  itimerspec at{};
  // Zero would disarm: a deadline at the clock's very start is taken as one nanosecond later.
  const int64_t deadline = std::max<int64_t>(1, FDeadlineNs);
  at.it_value.tv_sec = static_cast<time_t>(deadline / NsPerSec);
  at.it_value.tv_nsec = static_cast<long>(deadline % NsPerSec);
  // Periodic from there: while the ticks keep their time, the kernel arms the next one itself.
  at.it_interval.tv_sec = static_cast<time_t>(IntervalNs() / NsPerSec);
  at.it_interval.tv_nsec = static_cast<long>(IntervalNs() % NsPerSec);
  timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &at, nullptr);
}

int64_t TSendTimer::NextDeadline(int64_t deadline, int64_t now, int64_t intervalNs)
{
  const int64_t next = deadline + intervalNs;
  if (now - next >= CatchUpNs) return now + intervalNs;
  return next;
}

void TSendTimer::Fired()
{
  uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t n = read(FTimerFd, &expirations, sizeof expirations);
  if (!FEnabled) return;
  const int64_t now = MonotonicNs();
  if (now < FDeadlineNs) {  // a wake-up left over from an earlier deadline
    Arm();
    return;
  }
  const int64_t next = NextDeadline(FDeadlineNs, now, IntervalNs());
  // One expiry and the next deadline still ahead: the kernel's own next expiry is that deadline.
  // Otherwise arm again; a deadline already past fires at the next pass of the event loop.
  const bool kernelKeepsTime = expirations == 1 && next == FDeadlineNs + IntervalNs() && next > now;
  FDeadlineNs = next;
  if (!kernelKeepsTime) Arm();
  emit Timeout();  // last: the handler may disable the timer
}
