#include "SendTimer.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t NsPerMs = 1000000;
// The longest single wait handed to QTimer; longer intervals are waited out in hops of this size.
constexpr int64_t MaxHopMs = std::numeric_limits<int32_t>::max() / 2;

}  // namespace

TSendTimer::TSendTimer(QObject* parent) : QObject(parent)
{
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TSendTimer::Fired);
}

void TSendTimer::SetInterval(uint32_t ms)
{
  FInterval = ms;
  if (FEnabled) {
    // As with a window timer, a new interval restarts the count.
    FDeadlineNs = FClock.nsecsElapsed() + static_cast<int64_t>(FInterval) * NsPerMs;
    Arm();
  }
}

void TSendTimer::SetEnabled(bool value)
{
  if (value == FEnabled) return;
  FEnabled = value;
  if (!value) {
    FTimer.stop();
    return;
  }
  FClock.start();
  FDeadlineNs = static_cast<int64_t>(FInterval) * NsPerMs;
  Arm();
}

void TSendTimer::Arm()
{
  const int64_t remainingNs = FDeadlineNs - FClock.nsecsElapsed();
  // Round up, so the timer wakes at or after the deadline, never before it.
  const int64_t remainingMs = std::max<int64_t>(0, (remainingNs + NsPerMs - 1) / NsPerMs);
  FTimer.start(static_cast<int>(std::min(remainingMs, MaxHopMs)));
}

void TSendTimer::Fired()
{
  if (!FEnabled) return;
  const int64_t now = FClock.nsecsElapsed();
  if (now < FDeadlineNs) {  // an intermediate hop of a long interval, or a wake-up a little early
    Arm();
    return;
  }
  const int64_t intervalNs = std::max<int64_t>(1, static_cast<int64_t>(FInterval)) * NsPerMs;
  FDeadlineNs += intervalNs;
  // After a stall of more than one interval, resume the beat from now instead of firing a burst.
  if (FDeadlineNs <= now) FDeadlineNs = now + intervalNs;
  Arm();
  emit Timeout();  // last: the handler may disable the timer
}
