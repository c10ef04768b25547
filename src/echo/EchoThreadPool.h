#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// The pool that runs the blocking echo calls, one request per thread. It starts a new thread
// whenever no thread is idle, up to EchoThreadLimit, so it never holds back a request while
// fewer calls block than are in flight (a silent host at the 50 ms interval keeps about 200
// waiting for their 10 s time-out); a thread idle for ExpiryMs ends. Qt's global pool has one
// thread per core and must not be used for these calls. Built on std::thread so that the
// sanitizers see every hand-over.
class TEchoThreadPool {
public:
  static constexpr size_t EchoThreadLimit = 1024;
  static constexpr int ExpiryMs = 15000;

  ~TEchoThreadPool();
  void Start(std::function<void()> task);
  // Blocks until no task is queued or running.
  void WaitForDone();
  size_t ThreadCount() const;

private:
  void Run();

  mutable std::mutex FLock;
  std::condition_variable FWork;
  std::condition_variable FIdle;
  std::deque<std::function<void()>> FQueue;
  size_t FThreads = 0;
  size_t FWaiting = 0;  // threads waiting for work
  size_t FRunning = 0;  // tasks running
  bool FStopping = false;
};

TEchoThreadPool& EchoThreadPool();
