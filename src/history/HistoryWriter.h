#pragma once

#include "HistoryPathRows.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

class THistoryDb;

// A run as the history keeps it; Key is the writer's own number for it until it has a row.
struct THistoryRunInfo {
  uint64_t Key = 0;
  QString Host;
  QString Address;
  uint16_t Size = 0;
  uint32_t IntervalMs = 0;
  int64_t StartedMs = 0;  // Unix ms: when request 0 went out (or would have)
};

// One settled request. Rtt is the round-trip time in µs, or for a lost request LostTimedOut or
// minus the status that ended it.
struct THistoryRow {
  uint64_t RunKey = 0;
  uint32_t Request = 0;
  int64_t SentMs = 0;  // Unix ms
  int32_t Rtt = 0;
};

// The stored rtt of a request that timed out (status 11010); other lost requests keep -status.
constexpr int32_t LostTimedOut = -1;
// The stored rtt of a lost request ended by status.
int32_t LostRtt(int32_t status);

// The history's writer thread: takes runs and settled requests from any thread without waiting
// for the disk, and writes what has come in one transaction at most FlushIntervalMs after the
// previous one. Also prunes requests older than the days kept, at start and every hour.
// A damaged file, found at start or while writing (SQLite finds it, or the file was cut short or
// written over), is moved aside (never deleted), OnNotice tells of it once, and the writing goes
// on in a new file, each run under a new row. A run whose row was pruned by another program goes
// on under a new row too. A file that stays locked, is full or cannot be written stops the
// writing for good: the queue is dropped and OnFailed is called once (on the writer's thread)
// with a message for the user. Shutting down writes what is queued, waiting at most StopWaitMs
// for another program's lock, then ends the thread.
class THistoryWriter {
public:
  struct TOptions {
    int FlushIntervalMs = 1000;
    int64_t PruneIntervalMs = 3600 * 1000;
    // A batch that meets a locked file is tried again with the next flush; after this long
    // without success the writing stops.
    int64_t GiveUpAfterBusyMs = 60 * 1000;
    int BusyTimeoutMs = 5000;
    // Once the program ends, the longest wait for another program's lock: long enough for
    // another copy's batch, short enough not to hold up the end. Requests still unwritten then
    // are named in the log.
    int StopWaitMs = 1000;
  };

  // days: the days of history kept; 0 deletes all history at start and writes nothing.
  THistoryWriter(const QString& path, int32_t days);
  THistoryWriter(const QString& path, int32_t days, TOptions options);
  ~THistoryWriter();
  THistoryWriter(const THistoryWriter&) = delete;
  THistoryWriter& operator=(const THistoryWriter&) = delete;

  // Set before Start. Called once, on the writer's thread.
  std::function<void(const QString& message)> OnFailed;
  // Set before Start. Called on the writer's thread for each damaged file moved aside, after
  // which the writing goes on in a new file.
  std::function<void(const QString& message)> OnNotice;
  // Called on the writer's thread after each committed batch with the rows committed so far.
  std::function<void(uint64_t flushed)> OnFlushed;

  void Start();
  // A number for a new run, unique in this writer.
  uint64_t NewRunKey() { return ++FLastKey; }
  // Queues a run's description; its rows must come after it.
  void AddRun(const THistoryRunInfo& run);
  void Add(const THistoryRow& row);
  // The same for path traces: a trace's description first, then its rounds and route changes.
  void AddPathRun(const THistoryPathRun& run);
  void AddPathRound(THistoryPathRound round);
  void AddPathChange(const THistoryPathChange& change);
  // Waits until everything queued before the call is written (or the writing has stopped).
  void Flush();

  bool Enabled() const { return FDays > 0; }
  bool Failed() const { return FFailed; }
  uint64_t Flushed() const { return FFlushed; }
  const QString& Path() const { return FPath; }

private:
  enum TFileState { fs_Intact, fs_Replaced, fs_Damaged, fs_WalLost };

  void Run();
  // Sees whether the open file is still the one at the path and whole: not replaced or removed,
  // not cut short, its header not written over, its WAL not removed.
  TFileState CheckFile();
  // Deals with what CheckFile found; false when the writing had to stop.
  bool Recover(TFileState state);
  // A damaged file: moved aside, told once, and a new file opened. False when the writing had to
  // stop (Fail was called) or the writer is stopping.
  bool StartNewFile();
  // Opens the file at the path, or a new one when it is damaged (StartNewFile). False when the
  // writing had to stop (Fail was called, its message ending with the consequence given) or the
  // writer is stopping.
  bool OpenOrStartNewFile(const QString& consequence);
  // Closes the connection without removing the WAL by its name (which may be another file's by
  // now).
  void CloseKeepingWal();
  static int BusyWait(void* self, int count);
  // Opens (or makes) the file into FDb; leaves FDb empty when asked to stop meanwhile.
  void OpenFile();
  // Writes the batch; false when it must be tried again later (the file is locked). A batch that
  // finds the file damaged goes into a new one (firstTry); a new file damaged too stops the
  // writing.
  bool WriteBatch(const std::deque<THistoryRunInfo>& runs, const std::deque<THistoryRow>& rows,
                  const THistoryPathBatch& path, bool firstTry = true);
  void Prune(int64_t nowMs);
  void Fail(const QString& message);

  QString FPath;
  int32_t FDays;
  TOptions FOptions;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FDone;
  std::deque<THistoryRunInfo> FRuns;  // guarded by FMutex
  std::deque<THistoryRow> FRows;      // guarded by FMutex
  THistoryPathBatch FPathQueue;       // guarded by FMutex
  uint64_t FQueued = 0;               // rows ever queued; guarded by FMutex
  uint64_t FSettled = 0;              // rows written or dropped; guarded by FMutex
  bool FStop = false;                 // guarded by FMutex
  bool FFlushNow = false;             // guarded by FMutex
  std::atomic<uint64_t> FLastKey{0};
  std::atomic<bool> FFailed{false};
  std::atomic<uint64_t> FFlushed{0};
  std::atomic<bool> FStopping{false};
  // The writer thread's own state.
  std::unique_ptr<THistoryDb> FDb;
  uint64_t FFileDevice = 0, FFileInode = 0, FWalInode = 0;
  int64_t FFileSize = 0;  // the largest size seen: the file never shrinks while written
  std::chrono::steady_clock::time_point FBusySince;
  std::unordered_map<uint64_t, int64_t> FRunIds;  // run key -> runs.id
  std::unordered_map<uint64_t, THistoryRunInfo> FRunInfos;
  THistoryPathRowWriter FPathRows;
};
