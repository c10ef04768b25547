/*
 * Runs tasks on detached threads that share one mutex-guarded queue. Start queues a task, then
 * wakes a worker or adds one; Run takes tasks until its wait expires. FIdle signals both finished
 * work and ended threads.
 */
#include "EchoThreadPool.h"

#include <chrono>
#include <thread>

TEchoThreadPool::~TEchoThreadPool()
{
  std::unique_lock lock(FLock);
  FStopping = true;
  FWork.notify_all();
  // Detached threads cannot be joined, so their count is awaited; tasks still queued run first.
  FIdle.wait(lock, [this] { return FThreads == 0; });
}

void TEchoThreadPool::Start(std::function<void()> task)
{
  std::lock_guard lock(FLock);
  FQueue.push_back(std::move(task));
  // A woken worker counts as waiting until it retakes the lock, hence the comparison with the
  // queue: two waiting cover two tasks, a third starts a thread.
  if (FWaiting >= FQueue.size() || FThreads >= EchoThreadLimit) {
    FWork.notify_one();
    return;
  }
  ++FThreads;
  std::thread([this] { Run(); }).detach();
}

void TEchoThreadPool::WaitForDone()
{
  std::unique_lock lock(FLock);
  FIdle.wait(lock, [this] { return FQueue.empty() && FRunning == 0; });
}

size_t TEchoThreadPool::ThreadCount() const
{
  std::lock_guard lock(FLock);
  return FThreads;
}

void TEchoThreadPool::Run()
{
  std::unique_lock lock(FLock);
  for (;;) {
    ++FWaiting;
    const bool got = FWork.wait_for(lock, std::chrono::milliseconds(ExpiryMs),
                                    [this] { return !FQueue.empty() || FStopping; });
    --FWaiting;
    if (!got || FQueue.empty()) break;  // expired, or stopping with nothing left
    std::function<void()> task = std::move(FQueue.front());
    FQueue.pop_front();
    ++FRunning;
    lock.unlock();
    task();
    // Frees the task's captures outside the lock and before WaitForDone can return.
    task = nullptr;
    lock.lock();
    --FRunning;
    if (FQueue.empty() && FRunning == 0) FIdle.notify_all();
  }
  --FThreads;
  FIdle.notify_all();
}

TEchoThreadPool& EchoThreadPool()
{
  // Never destroyed: idle workers may still be waiting when static objects go at exit.
  static TEchoThreadPool* pool = new TEchoThreadPool;
  return *pool;
}
