#include "app/PingFormFrame.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t Ms = 1000000;

// A pacer on a clock of the test's own, starting at 1 s, with a frame presented at that moment.
struct TPacedFrames {
  TPacedFrames()
  {
    Pacer.NowNs = [this] { return Now; };
    Pacer.NextTickNs = [this] { return NextTick; };
    Pacer.OnPresent = [this] { ++Presented; };
    Pacer.PresentNow();
  }
  TFramePacer Pacer;
  int64_t Now = 1000 * Ms;
  int64_t NextTick = 0;
  int Presented = 0;
};

TEST(FramePacer, ATickDueByTheFramesTimeCarriesTheFrame)
{
  TPacedFrames f;
  f.NextTick = f.Now + 50 * Ms;
  f.Now += 1 * Ms;  // a reply
  f.Pacer.Request();
  EXPECT_EQ(f.Presented, 1);
  // The timer is only the fallback, just after the tick.
  EXPECT_EQ(f.Pacer.TimerIntervalMs(), 49 + TFramePacer::TickSlackMs);
  f.Now = f.NextTick + Ms / 10;
  f.Pacer.Request();  // the tick's own changes
  f.Pacer.TickHandled();
  EXPECT_EQ(f.Presented, 2);
  EXPECT_FALSE(f.Pacer.Pending());
  EXPECT_EQ(f.Pacer.TimerIntervalMs(), -1);
}

TEST(FramePacer, WithoutATickInTimeTheTimerPresentsWithinTheSpacing)
{
  TPacedFrames f;
  f.NextTick = f.Now + 60 * Ms;  // beyond the frame's time and the slack
  f.Now += 1 * Ms;
  f.Pacer.Request();
  EXPECT_EQ(f.Pacer.TimerIntervalMs(), 49);
  // A tick handled before the spacing is up leaves the frame to its timer.
  f.Now += 10 * Ms;
  f.Pacer.TickHandled();
  EXPECT_EQ(f.Presented, 1);
  EXPECT_EQ(f.Pacer.TimerIntervalMs(), 49);
}

TEST(FramePacer, AfterAQuietSpellAChangeIsPresentedAtOnce)
{
  TPacedFrames f;
  f.Now += 500 * Ms;
  f.NextTick = 0;  // stopped
  f.Pacer.Request();
  EXPECT_EQ(f.Pacer.TimerIntervalMs(), 0);
  // Within a tick, the tick presents it before the event loop goes on.
  f.NextTick = f.Now + 50 * Ms;
  f.Pacer.TickHandled();
  EXPECT_EQ(f.Presented, 2);
}

}  // namespace
