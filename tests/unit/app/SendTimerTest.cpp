#include "app/SendTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class SendTimerTest : public testing::Test {
protected:
  // Runs the event loop for the given time.
  static void RunFor(int ms)
  {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
};

TEST_F(SendTimerTest, TicksKeepFixedDeadlinesAndNeverComeEarly)
{
  TSendTimer timer;
  timer.SetInterval(20);
  QElapsedTimer clock;
  std::vector<int64_t> ticks;
  QObject::connect(&timer, &TSendTimer::Timeout, [&] {
    ticks.push_back(clock.nsecsElapsed());
    // A slow handler must not push the later ticks back.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 10) {}
  });
  clock.start();
  timer.SetEnabled(true);
  RunFor(1030);
  timer.SetEnabled(false);
  ASSERT_GE(ticks.size(), 40u);
  for (size_t k = 0; k < ticks.size(); ++k)
    EXPECT_GE(ticks[k], static_cast<int64_t>(k + 1) * 20'000'000) << "tick " << k << " came early";
  // With 10 ms of work per tick a timer that re-armed itself from "now" would manage about 34.
  EXPECT_GE(ticks.size(), 44u);
}

TEST_F(SendTimerTest, DisabledTimerStaysQuiet)
{
  TSendTimer timer;
  timer.SetInterval(10);
  int count = 0;
  QObject::connect(&timer, &TSendTimer::Timeout, [&] {
    if (++count == 3) timer.SetEnabled(false);
  });
  timer.SetEnabled(true);
  RunFor(200);
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(SendTimerTest, IntervalsBeyondWhatAQTimerHoldsNeverFireEarly)
{
  for (uint32_t interval : {4294967295u, 2147483648u, 2147483647u}) {
    TSendTimer timer;
    timer.SetInterval(interval);
    int count = 0;
    QObject::connect(&timer, &TSendTimer::Timeout, [&] { ++count; });
    timer.SetEnabled(true);
    RunFor(100);
    EXPECT_EQ(count, 0) << interval;
    EXPECT_EQ(timer.Interval(), interval);
  }
}

}  // namespace
