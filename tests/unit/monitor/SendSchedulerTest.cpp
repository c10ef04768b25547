// The process's send scheduler on its own: many targets' deadlines served in order and never
// early, each target on its own schedule, removal while a call runs, and posted targets that wait
// for their rearm, and readers served between the sends. Each test runs a scheduler of its own.
#include "monitor/SendScheduler.h"
#include "support/ClockNs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t Ms = 1'000'000;
constexpr int64_t Hour = 3'600'000 * Ms;

// What the scheduler's thread called, as the test reads it.
struct TCalls {
  struct TCall {
    int Target;
    int64_t AtNs;
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TCall> Made;

  void Add(int target)
  {
    const int64_t now = MonotonicNs();
    std::lock_guard lock(Lock);
    Made.push_back({target, now});
    Changed.notify_all();
  }
  // Waits (up to a generous bound) until at least count calls were made; a copy of them.
  std::vector<TCall> WaitFor(size_t count)
  {
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, std::chrono::seconds(20), [&] { return Made.size() >= count; });
    return Made;
  }
};

TEST(SendScheduler, ManyTargetsAreServedInDeadlineOrderAndNeverEarly)
{
  TSendScheduler scheduler;
  TCalls calls;
  constexpr int Targets = 64;
  // Deadlines 0.25 ms apart in shuffled order of adding, the first 30 ms ahead.
  std::vector<int> order(Targets);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const int64_t base = MonotonicNs() + 30 * Ms;
  std::vector<int64_t> deadline(Targets);
  std::vector<TSendScheduler::TTargetId> ids(Targets);
  for (const int k : order) {
    deadline[k] = base + k * Ms / 4;
    ids[k] = scheduler.AddOnSchedulerThread(deadline[k], Hour, [&calls, k] { calls.Add(k); });
  }
  EXPECT_EQ(scheduler.TargetCount(), static_cast<size_t>(Targets));
  const std::vector<TCalls::TCall> made = calls.WaitFor(Targets);
  ASSERT_EQ(made.size(), static_cast<size_t>(Targets));
  for (int i = 0; i < Targets; ++i) {
    EXPECT_EQ(made[i].Target, i) << "call " << i;
    EXPECT_GE(made[i].AtNs, deadline[made[i].Target]) << "target " << made[i].Target << " came early";
  }
  // The next deadlines are an interval on, once the round that served them has ended.
  for (int k = 0; k < Targets; ++k) {
    for (int wait = 0; wait < 2000 && scheduler.DeadlineNs(ids[k]) == deadline[k]; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(scheduler.DeadlineNs(ids[k]), deadline[k] + Hour);
  }
}

// Each call is on or after its own deadline, the deadlines keep start + k x interval however late
// a call came (within the catch-up limit), and two targets of different intervals keep theirs.
TEST(SendScheduler, EachTargetKeepsItsOwnAbsoluteSchedule)
{
  TSendScheduler scheduler;
  std::mutex lock;
  std::vector<int64_t> deadlinesA, deadlinesB;
  std::vector<int64_t> atA;
  const int64_t first = MonotonicNs() + 5 * Ms;
  TSendScheduler::TTargetId a = 0, b = 0;
  std::atomic<bool> ready{false};
  a = scheduler.AddOnSchedulerThread(first, 7 * Ms, [&] {
    if (!ready) return;
    const int64_t now = MonotonicNs();
    std::lock_guard guard(lock);
    deadlinesA.push_back(scheduler.DeadlineNs(a));
    atA.push_back(now);
    // A slow call must not push the later deadlines back.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  });
  b = scheduler.AddOnSchedulerThread(first + 1 * Ms, 11 * Ms, [&] {
    if (!ready) return;
    std::lock_guard guard(lock);
    deadlinesB.push_back(scheduler.DeadlineNs(b));
  });
  ready = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  scheduler.Remove(a);
  scheduler.Remove(b);
  EXPECT_EQ(scheduler.TargetCount(), 0u);
  std::lock_guard guard(lock);
  ASSERT_GE(deadlinesA.size(), 10u);
  ASSERT_GE(deadlinesB.size(), 5u);
  for (size_t k = 0; k < deadlinesA.size(); ++k) EXPECT_GE(atA[k], deadlinesA[k]) << "call " << k << " came early";
  for (const auto* list : {&deadlinesA, &deadlinesB}) {
    const int64_t interval = list == &deadlinesA ? 7 * Ms : 11 * Ms;
    for (size_t k = 1; k < list->size(); ++k) {
      const int64_t step = (*list)[k] - (*list)[k - 1];
      // One interval on; only a stall of the whole machine past the catch-up limit restarts the
      // beat, and then from later than one interval.
      if (step != interval) {
        EXPECT_GT(step, interval + TSendScheduler::CatchUpNs) << k;
      }
    }
  }
  // On their own starts' beats.
  EXPECT_EQ((deadlinesA[0] - first) % (7 * Ms), 0);
  EXPECT_EQ((deadlinesB[0] - first - 1 * Ms) % (11 * Ms), 0);
}

// Remove returns only once a running call has ended; afterwards the target is never called
// again. A call may remove its own target (or another) without waiting for itself.
TEST(SendScheduler, RemovalWhileACallRunsWaitsForIt)
{
  TSendScheduler scheduler;
  std::atomic<bool> inCall{false}, callEnded{false};
  std::atomic<int> calls{0};
  const TSendScheduler::TTargetId slow = scheduler.AddOnSchedulerThread(MonotonicNs(), 5 * Ms, [&] {
    ++calls;
    inCall = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    callEnded = true;
  });
  while (!inCall) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  scheduler.Remove(slow);
  EXPECT_TRUE(callEnded);
  const int callsAtRemoval = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls, callsAtRemoval);
  EXPECT_EQ(scheduler.DeadlineNs(slow), 0);

  std::atomic<int> selfCalls{0};
  std::atomic<TSendScheduler::TTargetId> self{0};
  TCalls done;
  self = scheduler.AddOnSchedulerThread(MonotonicNs() + 2 * Ms, 5 * Ms, [&] {
    ++selfCalls;
    scheduler.Remove(self);
    done.Add(0);
  });
  done.WaitFor(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(scheduler.TargetCount(), 0u);
}

// A posted target is due once and then waits, out of the schedule, until Rearm puts it back.
TEST(SendScheduler, PostedTargetWaitsForItsRearm)
{
  TSendScheduler scheduler;
  TCalls calls;
  const int64_t first = MonotonicNs() + 2 * Ms;
  const TSendScheduler::TTargetId id = scheduler.AddPosted(first, 5 * Ms, [&] { calls.Add(0); });
  ASSERT_EQ(calls.WaitFor(1).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(calls.WaitFor(1).size(), 1u) << "due again before its rearm";
  EXPECT_TRUE(scheduler.AwaitsRearm(id));
  EXPECT_EQ(scheduler.DeadlineNs(id), first);
  // Far enough ahead that the target is still scheduled when the second Rearm comes, however
  // soon the scheduler's thread runs.
  const int64_t next = MonotonicNs() + 100 * Ms;
  EXPECT_TRUE(scheduler.Rearm(id, next));
  EXPECT_FALSE(scheduler.Rearm(id, next)) << "rearmed while scheduled";
  const std::vector<TCalls::TCall> made = calls.WaitFor(2);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_GE(made[1].AtNs, next);
  scheduler.Remove(id);
  EXPECT_FALSE(scheduler.Rearm(id, next));
}

// A reader runs on the scheduler's thread, never ahead of a send that has come due, and ends when
// it says so.
TEST(SendScheduler, ReaderRunsAfterTheDueSendsUntilItEnds)
{
  TSendScheduler scheduler;
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(fd, 0);
  const auto signal = [fd] {
    const uint64_t one = 1;
    ASSERT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  };
  std::mutex lock;
  std::vector<char> order;
  std::vector<std::thread::id> threads;
  const auto note = [&](char what) {
    std::lock_guard guard(lock);
    order.push_back(what);
    threads.push_back(std::this_thread::get_id());
  };
  std::atomic<bool> inA{false}, signalled{false};
  std::atomic<int> reads{0};
  TCalls done;
  // A's call holds the thread while the reader's descriptor becomes readable and B comes due.
  const int64_t first = MonotonicNs() + 20 * Ms;
  const auto a = scheduler.AddOnSchedulerThread(first, Hour, [&] {
    note('A');
    inA = true;
    for (int wait = 0; wait < 5000 && !signalled; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  const auto b = scheduler.AddOnSchedulerThread(first + 1 * Ms, Hour, [&] { note('B'); });
  scheduler.AddReader(fd, [&] {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    note('R');
    done.Add(0);
    return ++reads < 2;
  });
  EXPECT_EQ(scheduler.ReaderCount(), 1u);
  for (int wait = 0; wait < 5000 && !inA; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(inA);
  signal();
  signalled = true;
  done.WaitFor(1);
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(std::string(order.begin(), order.end()), "ABR");
    for (const std::thread::id& thread : threads) EXPECT_EQ(thread, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
  }
  // The second read ends the reader: later readiness finds nobody.
  signal();
  done.WaitFor(2);
  for (int wait = 0; wait < 2000 && scheduler.ReaderCount() != 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(scheduler.ReaderCount(), 0u);
  signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(reads, 2);
  scheduler.Remove(a);
  scheduler.Remove(b);
  close(fd);
}

}  // namespace
