#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// The process's one send schedule: every target's deadlines in one ordered set, woken by one
// timer descriptor on a thread of its own, so that nothing the main thread does (name lookups,
// HTTP clients, reloads, history queries, drawing) can hold a send back. Each target keeps its
// own absolute schedule, start + k x interval on the monotonic clock, with the catch-up rule of
// NextDeadline. A target is served in one of two ways:
// - on the scheduler's thread: its Send runs there at each deadline (the echo pinger, a path
//   tracer's rounds); the next deadline follows at once;
// - posted: at each deadline its Due runs on the scheduler's thread, typically posting a wake-up
//   to the thread that does the work; the target stays out of the schedule until that thread
//   calls Rearm with its next deadline (pingers that can only send on the main thread).
// Between its rounds the thread also serves readers: descriptors it polls beside its timer, so
// that replies to what it sent are read by the thread that sent them (a near host's reply is
// there before the thread sleeps again) instead of waking another thread.
// Thread-safe. Never fires a target before its deadline.
class TSendScheduler {
public:
  using TTargetId = uint64_t;
  using TCall = std::function<void()>;

  // Deadlines missed by less than this are caught up; a stall longer than this is not.
  static constexpr int64_t CatchUpNs = 250'000'000;

  // The process's scheduler; its thread starts with the first target or reader, and the thread
  // that added it (the main thread) runs at a lower priority from then on.
  static TSendScheduler& Process();

  TSendScheduler();
  ~TSendScheduler();
  TSendScheduler(const TSendScheduler&) = delete;
  TSendScheduler& operator=(const TSendScheduler&) = delete;

  // A target served on the scheduler's thread: Send runs there at firstNs (CLOCK_MONOTONIC ns),
  // then on the target's schedule of intervalNs.
  TTargetId AddOnSchedulerThread(int64_t firstNs, int64_t intervalNs, TCall send);
  // A posted target: Due runs on the scheduler's thread at firstNs; Rearm takes it on from there.
  TTargetId AddPosted(int64_t firstNs, int64_t intervalNs, TCall due);
  // Puts a posted target whose deadline has come back into the schedule at deadlineNs. False
  // when the target is gone or not waiting for it.
  bool Rearm(TTargetId id, int64_t deadlineNs);
  // Readable runs on the scheduler's thread whenever fd is readable or reports an error, after
  // any round that is due; the reader ends when it returns false. Readable must leave fd open
  // while it returns true, and should read only a bounded amount at a time.
  void AddReader(int fd, std::function<bool()> readable);
  size_t ReaderCount() const;
  // Takes the target out of the schedule. On return its call is not running and never runs
  // again, unless Remove was called from that very call.
  void Remove(TTargetId id);

  // The target's current deadline (CLOCK_MONOTONIC ns): the next one, or for a posted target
  // whose deadline has come the one it is being served for; 0 for a target that is gone.
  int64_t DeadlineNs(TTargetId id) const;
  // Whether a posted target's deadline has come and Rearm is awaited.
  bool AwaitsRearm(TTargetId id) const;
  size_t TargetCount() const;
  // Wake-ups of the scheduler's timer so far; a benchmark compares them with the sends.
  uint64_t WakeUps() const;

  // The deadline after the one due at `deadline` that was served at `now` (all in ns on one
  // clock): one interval on, or, when that was missed by CatchUpNs or more, one interval from
  // now.
  static int64_t NextDeadline(int64_t deadline, int64_t now, int64_t intervalNs);

private:
  struct TTarget {
    int64_t DeadlineNs = 0;
    int64_t IntervalNs = 0;
    bool Posted = false;
    bool AwaitsRearm = false;  // posted, its deadline came, not yet rearmed
    std::shared_ptr<TCall> Call;
  };

  struct TReader {
    int Fd = -1;
    std::function<bool()> Readable;
  };

  explicit TSendScheduler(bool starterYields);
  TTargetId Add(int64_t firstNs, int64_t intervalNs, bool posted, TCall call);
  void Run();
  void ServeRound();
  bool RoundDue() const;  // the earliest deadline has come
  void ArmLocked();       // FLock held: the timer at the earliest deadline
  void WakeLocked();      // FLock held: the thread wakes at once and looks again
  void StartThreadLocked();

  mutable std::mutex FLock;
  std::unordered_map<TTargetId, TTarget> FTargets;
  std::set<std::pair<int64_t, TTargetId>> FSchedule;  // earliest first
  std::vector<std::shared_ptr<TReader>> FReaders;
  TTargetId FNextId = 1;
  int64_t FArmedNs = 0;  // what the timer is set to; 0 when disarmed
  bool FStopping = false;
  const bool FStarterYields = false;  // the thread that starts this one's lowers its priority
  uint64_t FWakeUps = 0;

  // Held by the scheduler's thread while it serves targets, so that Remove can wait for a call.
  std::mutex FCallLock;
  int FTimerFd = -1;
  int FWakeFd = -1;  // eventfd: a new reader, or the end
  std::thread FThread;
  std::thread::id FThreadId;
};
