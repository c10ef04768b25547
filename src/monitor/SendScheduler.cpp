#include "SendScheduler.h"

#include "support/ClockNs.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t NsPerSec = 1000000000;

// How much lower the thread that starts the process's scheduler runs than the scheduler's thread.
constexpr int StarterNiceStep = 5;

// The scheduler's thread's time slice: its work per wake-up is a few sends, well within it.
constexpr uint64_t ShortSliceNs = 100000;

// The calling thread's nice value (Linux keeps one per thread); false when it cannot be read.
bool CallingThreadNice(int& nice)
{
  errno = 0;
  nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return nice != -1 || errno == 0;
}

// Lowers the calling thread's priority by StarterNiceStep (raising one's own nice value needs no
// privilege). Threads it starts from now on inherit that.
void LowerCallingThread()
{
  int nice = 0;
  if (!CallingThreadNice(nice)) return;
  // Best effort: a thread that keeps its priority only sends a little less evenly.
  [[maybe_unused]] const int set = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                                               std::min(nice + StarterNiceStep, 19));
}

// The first version of the kernel's struct sched_attr (its header clashes with glibc's sched.h).
struct TSchedAttr {
  uint32_t Size;
  uint32_t Policy;
  uint64_t Flags;
  int32_t Nice;
  uint32_t Priority;
  uint64_t Runtime;
  uint64_t Deadline;
  uint64_t Period;
};

// Asks the kernel for a short time slice for the calling thread. Linux's fair scheduler (6.12 on)
// lets a waking thread whose slice is shorter than the running thread's take the CPU sooner,
// instead of at the end of that one's slice; older kernels ignore the request. Needs no privilege.
void AskForShortSlice()
{
  int nice = 0;
  if (!CallingThreadNice(nice)) return;
  TSchedAttr attr{};
  attr.Size = sizeof attr;
  attr.Policy = SCHED_OTHER;
  attr.Nice = nice;
  attr.Runtime = ShortSliceNs;
  [[maybe_unused]] const long set = syscall(SYS_sched_setattr, 0, &attr, 0u);
}

}  // namespace

TSendScheduler& TSendScheduler::Process()
{
  static TSendScheduler scheduler(true);
  return scheduler;
}

TSendScheduler::TSendScheduler() : TSendScheduler(false) {}

TSendScheduler::TSendScheduler(bool starterYields) : FStarterYields(starterYields)
{
  // The scheduler's thread sleeps in poll() until the earliest deadline or a reader's descriptor.
  // A timer descriptor wakes it at the deadline itself, to the nanosecond on the monotonic clock.
  FTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (FTimerFd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
  // Wakes the thread for a new reader, or to end.
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) {
    const int error = errno;
    close(FTimerFd);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
}

TSendScheduler::~TSendScheduler()
{
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    // The thread wakes, sees the flag and ends.
    WakeLocked();
  }
  if (FThread.joinable()) FThread.join();
  close(FTimerFd);
  close(FWakeFd);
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

void TSendScheduler::AddReader(int fd, std::function<bool()> readable)
{
  std::lock_guard lock(FLock);
  auto reader = std::make_shared<TReader>();
  reader->Fd = fd;
  reader->Readable = std::move(readable);
  FReaders.push_back(std::move(reader));
  StartThreadLocked();
  // The thread may sleep in a poll that does not watch the new descriptor yet.
  WakeLocked();
}

size_t TSendScheduler::ReaderCount() const
{
  std::lock_guard lock(FLock);
  return FReaders.size();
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
  // The process's scheduler is started by the main thread, with its first target. From then on the
  // main thread yields to the sends: where both wait for a CPU, the send goes first, and drawing,
  // deliveries and the rest wait a moment instead of holding a send back. The scheduler's thread,
  // started just before, keeps the process's priority.
  if (FStarterYields) LowerCallingThread();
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

void TSendScheduler::WakeLocked()
{
  const uint64_t one = 1;
  // Fails only when the counter is full, and the thread is woken then anyway.
  [[maybe_unused]] const ssize_t written = write(FWakeFd, &one, sizeof one);
}

void TSendScheduler::Run()
{
  pthread_setname_np(pthread_self(), "send-scheduler");
  AskForShortSlice();
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<TReader>> readers;
  for (;;) {
    {
      std::lock_guard lock(FLock);
      if (FStopping) return;
      readers = FReaders;
    }
    fds.assign({{FTimerFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}});
    for (const auto& reader : readers) fds.push_back({reader->Fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    // The sends first: nothing read holds back a deadline that has come. A deadline that passed
    // just now may not have reached the timer's descriptor yet (a timer set to a time already past
    // fires a few microseconds later), so the clock decides too.
    uint64_t expirations = 0;
    const bool fired = (fds[0].revents & POLLIN) && read(FTimerFd, &expirations, sizeof expirations) > 0;
    if (fired || RoundDue()) ServeRound();
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(FWakeFd, &count, sizeof count);
    }
    std::vector<const TReader*> ended;
    for (size_t i = 0; i < readers.size(); ++i) {
      if (fds[i + 2].revents == 0) continue;
      // A descriptor closed meanwhile (POLLNVAL) is its reader's to notice.
      if (!readers[i]->Readable()) ended.push_back(readers[i].get());
    }
    if (ended.empty()) continue;
    std::lock_guard lock(FLock);
    std::erase_if(FReaders, [&ended](const auto& reader) {
      return std::find(ended.begin(), ended.end(), reader.get()) != ended.end();
    });
  }
}

bool TSendScheduler::RoundDue() const
{
  std::lock_guard lock(FLock);
  return !FSchedule.empty() && FSchedule.begin()->first <= MonotonicNs();
}

void TSendScheduler::ServeRound()
{
  struct TDue {
    TTargetId Id;
    int64_t DeadlineNs;
    bool Posted;
    std::shared_ptr<TCall> Call;
  };
  // Held for the whole round: Remove waits for it, so no call runs after its target is gone.
  std::lock_guard round(FCallLock);
  std::vector<TDue> due;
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
    if (due.empty()) {
      ArmLocked();
      return;
    }
  }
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
