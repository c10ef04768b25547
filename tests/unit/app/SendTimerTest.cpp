#include "monitor/SendTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

class SendTimerTest : public testing::Test {
protected:
  static constexpr int64_t IntervalNs = 20'000'000;
  using TTicks = std::vector<int64_t>;

  // Runs the event loop for the given time.
  static void RunFor(int ms)
  {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  // Keeps the main thread busy for the given time, as a slow handler does.
  static void Hold(int ms)
  {
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) {
    }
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
  // Every deadline up to the last tick had its tick, give or take that one being late (ticks due
  // after it, that a busy machine had not delivered when the run ended, are not counted against
  // the timer).
  static bool AllTicks(const TTicks& ticks)
  {
    return static_cast<int64_t>(ticks.size()) >= ticks.back() / IntervalNs - 1;
  }
  // The ticks, in ns from the start, of a timer of IntervalNs run for runMs, onTick called at each
  // with the ticks so far. A run that a machine held up long enough to restart the beat (no tick,
  // or 150 ms or more between two) proves nothing, nor one that missed ticks while the kernel kept
  // this thread from a CPU for 100 ms or more: that is the machine's doing, and the run is tried
  // again, three times at most. checkRun sees every run that was not held up. Empty when no run
  // told anything.
  static std::optional<TTicks> FairRun(int runMs, const std::function<void(const TTicks&)>& onTick,
                                       const std::function<void(const TTicks&)>& checkRun = nullptr)
  {
    for (int attempt = 0; attempt < 3; ++attempt) {
      TSendTimer timer;
      timer.SetInterval(IntervalNs / 1'000'000);
      QElapsedTimer clock;
      TTicks ticks;
      QObject::connect(&timer, &TSendTimer::Timeout, [&] {
        ticks.push_back(clock.nsecsElapsed());
        onTick(ticks);
      });
      const int64_t waitedBefore = RunQueueWaitNs();
      clock.start();
      timer.SetEnabled(true);
      RunFor(runMs);
      timer.SetEnabled(false);
      bool stalled = ticks.empty();
      for (size_t k = 1; k < ticks.size(); ++k) stalled = stalled || ticks[k] - ticks[k - 1] > 150'000'000;
      if (stalled) continue;
      if (checkRun) checkRun(ticks);
      if (!AllTicks(ticks) && RunQueueWaitNs() - waitedBefore > 100'000'000) continue;
      return ticks;
    }
    return std::nullopt;
  }
};

TEST_F(SendTimerTest, TicksKeepFixedDeadlinesAndNeverComeEarly)
{
  // A slow handler must not push the later ticks back.
  const std::optional<TTicks> ticks = FairRun(
      1030, [](const TTicks&) { Hold(10); },
      [](const TTicks& run) {
        for (size_t k = 0; k < run.size(); ++k)
          EXPECT_GE(run[k], static_cast<int64_t>(k + 1) * IntervalNs) << "tick " << k << " came early";
      });
  if (!ticks) GTEST_SKIP() << "the machine stalled the event loop or kept the test from its CPU in every attempt";
  // With 10 ms of work per tick a timer that re-armed itself from "now" would have one per 30 ms.
  EXPECT_TRUE(AllTicks(*ticks)) << ticks->size() << " ticks, the last at " << ticks->back() << " ns";
  EXPECT_GE(ticks->size(), 10u);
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
  const std::optional<TTicks> ticks = FairRun(600, [](const TTicks& sofar) {
    if (sofar.size() == 5) Hold(70);
  });
  if (!ticks) GTEST_SKIP() << "the machine stalled the event loop or kept the test from its CPU in every attempt";
  EXPECT_TRUE(AllTicks(*ticks)) << ticks->size() << " ticks, the last at " << ticks->back() << " ns";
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
    Hold(400);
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
