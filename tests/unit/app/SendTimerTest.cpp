#include "monitor/SendTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
  // The time this thread has spent ready to run but waiting for a CPU, as the kernel counts it
  // (0 where it does not say): what a busy machine took from the test.
  static int64_t RunQueueWaitNs()
  {
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
  }
};

TEST_F(SendTimerTest, TicksKeepFixedDeadlinesAndNeverComeEarly)
{
  constexpr int64_t intervalNs = 20'000'000;
  for (int attempt = 0; attempt < 3; ++attempt) {
    TSendTimer timer;
    timer.SetInterval(20);
    QElapsedTimer clock;
    std::vector<int64_t> ticks;
    QObject::connect(&timer, &TSendTimer::Timeout, [&] {
      ticks.push_back(clock.nsecsElapsed());
      // A slow handler must not push the later ticks back.
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 10) {
      }
    });
    const int64_t waitedBefore = RunQueueWaitNs();
    clock.start();
    timer.SetEnabled(true);
    RunFor(1030);
    timer.SetEnabled(false);
    // A machine that held the test up long enough to restart the beat proves nothing here.
    bool stalled = ticks.empty();
    for (size_t k = 1; k < ticks.size(); ++k) stalled = stalled || ticks[k] - ticks[k - 1] > 150'000'000;
    if (stalled) continue;
    for (size_t k = 0; k < ticks.size(); ++k)
      EXPECT_GE(ticks[k], static_cast<int64_t>(k + 1) * intervalNs) << "tick " << k << " came early";
    // Every deadline up to the last tick had its tick, give or take that one being late. With
    // 10 ms of work per tick a timer that re-armed itself from "now" would have one per 30 ms.
    // Ticks missing while the kernel kept this thread from a CPU for a tenth of the run or more
    // are the machine's doing, not the timer's: that run is tried again.
    const bool allTicks = static_cast<int64_t>(ticks.size()) >= ticks.back() / intervalNs - 1;
    if (!allTicks && RunQueueWaitNs() - waitedBefore > 100'000'000) continue;
    EXPECT_TRUE(allTicks) << ticks.size() << " ticks, the last at " << ticks.back() << " ns";
    EXPECT_GE(ticks.size(), 10u);
    return;
  }
  GTEST_SKIP() << "the machine stalled the event loop or kept the test from its CPU in every attempt";
}

TEST(SendTimerDeadlines, LateTicksCatchUpAndStallsRestartTheBeat)
{
  constexpr int64_t ms = 1000000;
  struct Case {
    const char* what;
    int64_t deadline, now, interval, next;
  };
  for (const Case c : {Case{"on time", 1000 * ms, 1000 * ms + 300000, 50 * ms, 1050 * ms},
                       Case{"next one due already", 1000 * ms, 1060 * ms, 50 * ms, 1050 * ms},
                       Case{"next one missed by 240 ms", 1000 * ms, 1290 * ms, 50 * ms, 1050 * ms},
                       Case{"next one missed by 250 ms", 1000 * ms, 1300 * ms, 50 * ms, 1350 * ms},
                       Case{"a stall of seconds", 1000 * ms, 9000 * ms, 50 * ms, 9050 * ms},
                       Case{"long interval, 200 ms late", 0, 1200 * ms, 1000 * ms, 1000 * ms},
                       Case{"long interval, 300 ms late", 0, 1300 * ms, 1000 * ms, 2300 * ms}})
    EXPECT_EQ(TSendTimer::NextDeadline(c.deadline, c.now, c.interval), c.next) << c.what;
}

// A handler that holds the main thread for three and a half intervals once: the ticks it kept
// from their deadlines still come, so the count matches the deadlines passed.
TEST_F(SendTimerTest, AShortHoldUpLosesNoTick)
{
  constexpr int64_t intervalNs = 20'000'000;
  for (int attempt = 0; attempt < 3; ++attempt) {
    TSendTimer timer;
    timer.SetInterval(20);
    QElapsedTimer clock;
    std::vector<int64_t> ticks;
    QObject::connect(&timer, &TSendTimer::Timeout, [&] {
      ticks.push_back(clock.nsecsElapsed());
      if (ticks.size() != 5) return;
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 70) {
      }
    });
    const int64_t waitedBefore = RunQueueWaitNs();
    clock.start();
    timer.SetEnabled(true);
    RunFor(600);
    timer.SetEnabled(false);
    // A machine that held the test up by far more than the handler did proves nothing here.
    bool stalled = false;
    for (size_t k = 1; k < ticks.size(); ++k) stalled = stalled || ticks[k] - ticks[k - 1] > 150'000'000;
    if (stalled || ticks.empty()) continue;
    // Every deadline up to the last tick delivered had its tick, give or take that one being late
    // (ticks due after it, that a busy machine had not delivered when the run ended, are not
    // counted against the timer).
    // Ticks missing while the kernel kept this thread from a CPU for a sixth of the run or more
    // are the machine's doing: that run is tried again.
    const bool allTicks = static_cast<int64_t>(ticks.size()) >= ticks.back() / intervalNs - 1;
    if (!allTicks && RunQueueWaitNs() - waitedBefore > 100'000'000) continue;
    EXPECT_TRUE(allTicks) << ticks.size() << " ticks, the last at " << ticks.back() << " ns";
    return;
  }
  GTEST_SKIP() << "the machine stalled the event loop or kept the test from its CPU in every attempt";
}

// After a stall longer than the catch-up limit the one overdue tick goes out and the beat restarts
// from it: the ticks the stall swallowed do not follow in a burst.
TEST_F(SendTimerTest, ALongStallIsNotFollowedByABurst)
{
  TSendTimer timer;
  timer.SetInterval(20);
  QElapsedTimer clock;
  std::vector<int64_t> ticks;
  int64_t stallEnd = 0;
  QObject::connect(&timer, &TSendTimer::Timeout, [&] {
    ticks.push_back(clock.nsecsElapsed());
    if (ticks.size() != 3) return;
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 400) {
    }
    stallEnd = clock.nsecsElapsed();
  });
  clock.start();
  timer.SetEnabled(true);
  RunFor(600);
  timer.SetEnabled(false);
  ASSERT_GE(ticks.size(), 5u);
  EXPECT_GE(ticks[4] - stallEnd, 19'000'000) << "a second tick came at once after the stall";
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
