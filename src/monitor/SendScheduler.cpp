#include "SendScheduler.h"

#include "support/ClockNs.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t NsPerSec = 1000000000;

}  // namespace

TSendScheduler& TSendScheduler::Process()
{
  static TSendScheduler scheduler;
  return scheduler;
}

TSendScheduler::TSendScheduler()
{
  // Blocking: the scheduler's thread sleeps in read() until the earliest deadline. A timer
  // descriptor wakes it at the deadline itself, to the nanosecond on the monotonic clock.
  FTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (FTimerFd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

TSendScheduler::~TSendScheduler()
{
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    // Fires at once: the thread wakes, sees the flag and ends.
    const itimerspec now{{0, 0}, {0, 1}};
    timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &now, nullptr);
  }
  if (FThread.joinable()) FThread.join();
  close(FTimerFd);
}

int64_t TSendScheduler::NextDeadline(int64_t deadline, int64_t now, int64_t intervalNs)
{
  const int64_t next = deadline + intervalNs;
  if (now - next >= CatchUpNs) return now + intervalNs;
  return next;
}

TSendScheduler::TTargetId TSendScheduler::AddOnSchedulerThread(int64_t firstNs, int64_t intervalNs, TCall send)
{
  return Add(firstNs, intervalNs, false, std::move(send));
}

TSendScheduler::TTargetId TSendScheduler::AddPosted(int64_t firstNs, int64_t intervalNs, TCall due)
{
  return Add(firstNs, intervalNs, true, std::move(due));
}

TSendScheduler::TTargetId TSendScheduler::Add(int64_t firstNs, int64_t intervalNs, bool posted, TCall call)
{
  std::lock_guard lock(FLock);
  const TTargetId id = FNextId++;
  TTarget& target = FTargets[id];
  target.DeadlineNs = firstNs;
  target.IntervalNs = std::max<int64_t>(1, intervalNs);
  target.Posted = posted;
  target.Call = std::make_shared<TCall>(std::move(call));
  FSchedule.emplace(firstNs, id);
  StartThreadLocked();
  ArmLocked();
  return id;
}

bool TSendScheduler::Rearm(TTargetId id, int64_t deadlineNs)
{
  std::lock_guard lock(FLock);
  const auto found = FTargets.find(id);
  if (found == FTargets.end() || !found->second.AwaitsRearm) return false;
  found->second.AwaitsRearm = false;
  found->second.DeadlineNs = deadlineNs;
  FSchedule.emplace(deadlineNs, id);
  ArmLocked();
  return true;
}

void TSendScheduler::Remove(TTargetId id)
{
  bool onSchedulerThread = false;
  {
    std::lock_guard lock(FLock);
    const auto found = FTargets.find(id);
    if (found == FTargets.end()) return;
    FSchedule.erase({found->second.DeadlineNs, id});
    FTargets.erase(found);
    onSchedulerThread = std::this_thread::get_id() == FThreadId;
  }
  // A call taken before the removal may be running: wait for the scheduler's thread to finish
  // its round. From within a call the round is this very thread's, and cannot be waited for.
  if (!onSchedulerThread) std::lock_guard wait(FCallLock);
}

int64_t TSendScheduler::DeadlineNs(TTargetId id) const
{
  std::lock_guard lock(FLock);
  const auto found = FTargets.find(id);
  return found == FTargets.end() ? 0 : found->second.DeadlineNs;
}

bool TSendScheduler::AwaitsRearm(TTargetId id) const
{
  std::lock_guard lock(FLock);
  const auto found = FTargets.find(id);
  return found != FTargets.end() && found->second.AwaitsRearm;
}

size_t TSendScheduler::TargetCount() const
{
  std::lock_guard lock(FLock);
  return FTargets.size();
}

uint64_t TSendScheduler::WakeUps() const
{
  std::lock_guard lock(FLock);
  return FWakeUps;
}

void TSendScheduler::StartThreadLocked()
{
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Run(); });
  FThreadId = FThread.get_id();
}

void TSendScheduler::ArmLocked()
{
  const int64_t earliest = FSchedule.empty() ? 0 : std::max<int64_t>(1, FSchedule.begin()->first);
  // The timer already wakes the thread by then; the thread re-arms itself after each round.
  if (earliest == FArmedNs) return;
  FArmedNs = earliest;
  itimerspec at{};
  at.it_value.tv_sec = static_cast<time_t>(earliest / NsPerSec);
  at.it_value.tv_nsec = static_cast<long>(earliest % NsPerSec);
  timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &at, nullptr);
}

void TSendScheduler::Run()
{
  pthread_setname_np(pthread_self(), "send-scheduler");
  struct TDue {
    TTargetId Id;
    int64_t DeadlineNs;
    bool Posted;
    std::shared_ptr<TCall> Call;
  };
  std::vector<TDue> due;
  for (;;) {
    uint64_t expirations = 0;
    const ssize_t n = read(FTimerFd, &expirations, sizeof expirations);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    // Held for the whole round: Remove waits for it, so no call runs after its target is gone.
    std::lock_guard round(FCallLock);
    due.clear();
    {
      std::lock_guard lock(FLock);
      if (FStopping) return;
      ++FWakeUps;
      FArmedNs = 0;  // the timer fired, or was set again since; armed anew below
      const int64_t now = MonotonicNs();
      while (!FSchedule.empty() && FSchedule.begin()->first <= now) {
        const auto [deadline, id] = *FSchedule.begin();
        FSchedule.erase(FSchedule.begin());
        TTarget& target = FTargets.at(id);
        if (target.Posted) target.AwaitsRearm = true;
        due.push_back({id, deadline, target.Posted, target.Call});
      }
      if (due.empty()) ArmLocked();
    }
    if (due.empty()) continue;
    // In deadline order, so that targets spread over an interval keep their order.
    for (const TDue& d : due) (*d.Call)();
    std::lock_guard lock(FLock);
    const int64_t now = MonotonicNs();
    for (const TDue& d : due) {
      if (d.Posted) continue;
      const auto found = FTargets.find(d.Id);
      // Removed meanwhile, or removed and its deadline set anew by the target itself.
      if (found == FTargets.end() || found->second.DeadlineNs != d.DeadlineNs) continue;
      found->second.DeadlineNs = NextDeadline(d.DeadlineNs, now, found->second.IntervalNs);
      FSchedule.emplace(found->second.DeadlineNs, d.Id);
    }
    ArmLocked();
  }
}
