#include "PingFormFrame.h"

#include "support/ClockNs.h"

#include <algorithm>

namespace {

constexpr int64_t NsPerMs = 1000000;

}  // namespace

TFramePacer::TFramePacer(QObject* parent) : QObject(parent), NowNs(MonotonicNs)
{
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TFramePacer::Present);
}

void TFramePacer::Request()
{
  if (FPending) return;
  FPending = true;
  const int64_t now = NowNs();
  int64_t waitNs = FLastNs == 0 ? 0 : std::max<int64_t>(0, FLastNs + MinSpacingMs * NsPerMs - now);
  // A tick due by the frame's time takes the frame along; the timer stays as a fallback, set just
  // after the tick, for a tick that does not come (the run stopped meanwhile).
  const int64_t tick = NextTickNs ? NextTickNs() : 0;
  if (tick > 0 && tick >= now && tick - now <= waitNs + TickSlackMs * NsPerMs)
    waitNs = tick - now + TickSlackMs * NsPerMs;
  // Even without a wait the frame waits for the current handler to finish, so that all of its
  // changes go out together.
  FTimer.start(static_cast<int>((waitNs + NsPerMs - 1) / NsPerMs));
}

void TFramePacer::PresentNow()
{
  FTimer.stop();
  Present();
}

void TFramePacer::TickHandled()
{
  if (!FPending) return;
  if (FLastNs != 0 && NowNs() - FLastNs < (MinSpacingMs - TickSlackMs) * NsPerMs) return;
  PresentNow();
}

void TFramePacer::Present()
{
  FPending = false;
  FLastNs = NowNs();
  if (OnPresent) OnPresent();
}
