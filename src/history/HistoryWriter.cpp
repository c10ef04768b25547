#include "HistoryWriter.h"

#include "HistoryDb.h"
#include "HistoryPrune.h"
#include "HistoryTime.h"
#include "settings/RegStoreError.h"
#include "settings/SqlStatement.h"
#include "support/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {

constexpr int32_t TimedOutStatus = 11010;
constexpr int64_t MsPerDay = 86400 * 1000;

bool IsBusy(const ERegStoreError& e)
{
  return e.Code() == ERROR_BUSY;
}

}  // namespace

int32_t LostRtt(int32_t status)
{
  if (status == TimedOutStatus || status <= 0) return LostTimedOut;
  return -status;
}

THistoryWriter::THistoryWriter(const QString& path, int32_t days) : THistoryWriter(path, days, TOptions{}) {}

THistoryWriter::THistoryWriter(const QString& path, int32_t days, TOptions options)
    : FPath(path), FDays(days), FOptions(options)
{
}

THistoryWriter::~THistoryWriter()
{
  FStopping = true;
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void THistoryWriter::Start()
{
  if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

void THistoryWriter::AddRun(const THistoryRunInfo& run)
{
  if (!Enabled() || FFailed) return;
  std::lock_guard lock(FMutex);
  FRuns.push_back(run);
}

void THistoryWriter::Add(const THistoryRow& row)
{
  if (!Enabled() || FFailed) return;
  std::lock_guard lock(FMutex);
  FRows.push_back(row);
  ++FQueued;
}

void THistoryWriter::AddPathRun(const THistoryPathRun& run)
{
  if (!Enabled() || FFailed) return;
  std::lock_guard lock(FMutex);
  FPathQueue.Runs.push_back(run);
}

void THistoryWriter::AddPathRound(THistoryPathRound round)
{
  if (!Enabled() || FFailed) return;
  std::lock_guard lock(FMutex);
  FPathQueue.Rounds.push_back(std::move(round));
  ++FQueued;
}

void THistoryWriter::AddPathChange(const THistoryPathChange& change)
{
  if (!Enabled() || FFailed) return;
  std::lock_guard lock(FMutex);
  FPathQueue.Changes.push_back(change);
  ++FQueued;
}

void THistoryWriter::Flush()
{
  std::unique_lock lock(FMutex);
  if (!FThread.joinable()) return;
  const uint64_t target = FQueued;
  FFlushNow = true;
  FWake.notify_all();
  FDone.wait(lock, [&] { return FSettled >= target || FFailed || FStop; });
}

void THistoryWriter::Run()
{
  // With history off, a file that was never made is not made now.
  if (FDays <= 0 && !QFileInfo::exists(FPath)) return;
  if (!OpenOrStartNewFile(QStringLiteral("history is not being recorded."))) return;
  if (FDays <= 0) {
    // History is off: what was kept goes, and nothing is written.
    try {
      PruneHistory(*FDb, INT64_MAX);
    } catch (const ERegStoreError& e) {
      WriteLog(QStringLiteral("History: deleting the history failed: ") + HistoryErrorText(e), log_Warning);
    }
    return;
  }

  using TClock = std::chrono::steady_clock;
  auto nextPrune = TClock::now();
  TClock::time_point busySince{};
  bool busy = false;
  std::unique_lock lock(FMutex);
  for (;;) {
    if (!FFailed && TClock::now() >= nextPrune) {
      lock.unlock();
      Prune(NowUnixMs());
      lock.lock();
      nextPrune = TClock::now() + std::chrono::milliseconds(FOptions.PruneIntervalMs);
    }
    // Batches at most FlushIntervalMs apart; a stop or a Flush call writes at once.
    FWake.wait_for(lock, std::chrono::milliseconds(FOptions.FlushIntervalMs), [&] { return FStop || FFlushNow; });
    FFlushNow = false;
    const bool stopping = FStop;
    if (FFailed) {
      FSettled += FRows.size() + FPathQueue.Items();
      FRows.clear();
      FRuns.clear();
      FPathQueue.Clear();
    }
    if (!FRows.empty() || !FRuns.empty() || !FPathQueue.Empty()) {
      const std::deque<THistoryRunInfo> runs = std::move(FRuns);
      std::deque<THistoryRow> rows = std::move(FRows);
      const THistoryPathBatch path = std::move(FPathQueue);
      FRuns.clear();
      FRows.clear();
      FPathQueue.Clear();
      lock.unlock();
      const bool written = WriteBatch(runs, rows, path);
      lock.lock();
      if (written || FFailed) {
        busy = false;
        FSettled += rows.size() + path.Items();
      } else {
        // Locked: the batch goes back in front of what came meanwhile, to be tried again.
        if (!busy) busySince = TClock::now();
        busy = true;
        FRows.insert(FRows.begin(), rows.begin(), rows.end());
        FRuns.insert(FRuns.begin(), runs.begin(), runs.end());
        FPathQueue.Prepend(path);
        if (TClock::now() - busySince >= std::chrono::milliseconds(FOptions.GiveUpAfterBusyMs)) {
          lock.unlock();
          Fail(QStringLiteral("The history file %1 has been locked by another program for too long; history is not"
                              " being recorded.")
                   .arg(FPath));
          lock.lock();
          continue;
        }
      }
    }
    FDone.notify_all();
    if (stopping && ((FRows.empty() && FPathQueue.Empty()) || FFailed)) break;
    if (stopping && busy) {
      // No longer wait for a locked file when the program ends: say what is not written.
      WriteLog(QStringLiteral("History: %1 requests and %2 path rounds were not written: the file %3 stayed locked by"
                              " another program")
                   .arg(FRows.size())
                   .arg(FPathQueue.Rounds.size())
                   .arg(FPath),
               log_Warning);
      FSettled += FRows.size() + FPathQueue.Items();
      FRows.clear();
      FPathQueue.Clear();
      break;
    }
  }
  FDone.notify_all();
  lock.unlock();
  FDb.reset();
}

void THistoryWriter::OpenFile()
{
  // A file locked by another program is waited for as a batch is: until GiveUpAfterBusyMs.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptions.GiveUpAfterBusyMs);
  for (;;) {
    try {
      FDb = std::make_unique<THistoryDb>(FPath, THistoryDb::om_Create, FOptions.BusyTimeoutMs);
      break;
    } catch (const ERegStoreError& e) {
      if (!IsBusy(e) || std::chrono::steady_clock::now() >= giveUp) throw;
    }
    std::unique_lock lock(FMutex);
    if (FWake.wait_for(lock, std::chrono::milliseconds(FOptions.FlushIntervalMs), [&] { return FStop; })) return;
  }
  // Waits for other programs' locks end sooner once the program ends.
  sqlite3_busy_handler(FDb->Handle(), &THistoryWriter::BusyWait, this);
  // The file and its WAL as opened, for CheckFile.
  struct stat file {};
  if (::stat(QFile::encodeName(FPath).constData(), &file) == 0) {
    FFileDevice = file.st_dev;
    FFileInode = file.st_ino;
    FFileSize = file.st_size;
  }
  struct stat wal {};
  FWalInode = ::stat(QFile::encodeName(FPath + QStringLiteral("-wal")).constData(), &wal) == 0 ? wal.st_ino : 0;
}

int THistoryWriter::BusyWait(void* self, int count)
{
  auto* writer = static_cast<THistoryWriter*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) writer->FBusySince = now;
  const int limitMs = writer->FStopping ? writer->FOptions.StopWaitMs : writer->FOptions.BusyTimeoutMs;
  if (now - writer->FBusySince >= std::chrono::milliseconds(limitMs)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 5));
  return 1;
}

THistoryWriter::TFileState THistoryWriter::CheckFile()
{
  struct stat now {};
  if (::stat(QFile::encodeName(FPath).constData(), &now) != 0 || now.st_ino != FFileInode || now.st_dev != FFileDevice)
    return fs_Replaced;
  // Read through SQLite's own handle: opening and closing the file here would drop SQLite's
  // locks on it (POSIX locks belong to the process and go with any descriptor closed).
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(FDb->Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return fs_Intact;
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return fs_Intact;
  // The file only grows while it is written (nothing here vacuums it): a smaller one was cut.
  if (size < FFileSize) return fs_Damaged;
  FFileSize = size;
  if (size > 0) {
    char header[16] = {};
    const int rc = file->pMethods->xRead(file, header, sizeof header, 0);
    if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || std::memcmp(header, "SQLite format 3", 16) != 0)
      return fs_Damaged;
  }
  struct stat wal {};
  if (FWalInode != 0 &&
      (::stat(QFile::encodeName(FPath + QStringLiteral("-wal")).constData(), &wal) != 0 || wal.st_ino != FWalInode))
    return fs_WalLost;
  return fs_Intact;
}

void THistoryWriter::CloseKeepingWal()
{
  if (!FDb) return;
  int persist = 1;
  sqlite3_file_control(FDb->Handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  FDb.reset();
}

bool THistoryWriter::Recover(TFileState state)
{
  switch (state) {
    case fs_Intact: return true;
    case fs_Replaced:
      // Another copy moved a damaged file aside, or the file was removed: what follows goes into
      // the file now at the path (a new one when there is none), each run under a new row.
      WriteLog(
          QStringLiteral("History: the file %1 was replaced or removed; going on in the file now there").arg(FPath),
          log_Warning);
      CloseKeepingWal();
      FRunIds.clear();
      FPathRows.Forget();
      return OpenOrStartNewFile(QStringLiteral("history is no longer being recorded."));
    case fs_WalLost: {
      // The WAL holds the batches since the last checkpoint; this connection still has it open.
      // Copied into the file itself now, they outlive the program even if it is killed.
      WriteLog(QStringLiteral("History: the WAL of %1 was removed; its requests are copied into the file").arg(FPath),
               log_Warning);
      try {
        FDb->Exec("PRAGMA wal_checkpoint(FULL)");
      } catch (const ERegStoreError& e) {
        WriteLog(QStringLiteral("History: copying the WAL failed: ") + HistoryErrorText(e), log_Warning);
      }
      CloseKeepingWal();
      return OpenOrStartNewFile(QStringLiteral("history is no longer being recorded."));
    }
    case fs_Damaged: return StartNewFile();
  }
  return true;
}

bool THistoryWriter::OpenOrStartNewFile(const QString& consequence)
{
  try {
    OpenFile();
  } catch (const ERegStoreError& e) {
    FDb.reset();
    if (e.Damaged()) return StartNewFile();
    Fail(QStringLiteral("The history file %1 cannot be opened (%2); %3").arg(FPath, HistoryErrorText(e), consequence));
    return false;
  }
  return FDb != nullptr;  // empty when asked to stop while the file was locked
}

bool THistoryWriter::StartNewFile()
{
  const uint64_t damaged = FFileInode;
  CloseKeepingWal();
  bool alreadyGone = false;
  const QString aside = MoveHistoryFileAside(FPath, damaged, &alreadyGone);
  if (aside.isEmpty() && !alreadyGone) {
    Fail(QStringLiteral("The history file %1 is damaged and could not be moved aside; history is not being recorded.")
             .arg(FPath));
    return false;
  }
  if (!aside.isEmpty() && OnNotice)
    OnNotice(
        QStringLiteral("The history file %1 is damaged; it was moved to %2, and the history goes on in a new file.")
            .arg(FPath, aside));
  // Each run goes on under a new row in the new file.
  FRunIds.clear();
  FPathRows.Forget();
  try {
    FFileInode = 0;
    OpenFile();
  } catch (const ERegStoreError& e) {
    FDb.reset();
    Fail(QStringLiteral("The history file %1 cannot be made again (%2); history is not being recorded.")
             .arg(FPath, HistoryErrorText(e)));
    return false;
  }
  return FDb != nullptr;
}

bool THistoryWriter::WriteBatch(const std::deque<THistoryRunInfo>& runs, const std::deque<THistoryRow>& rows,
                                const THistoryPathBatch& path, bool firstTry)
{
  if (!FDb) return true;
  for (const THistoryRunInfo& run : runs) FRunInfos[run.Key] = run;
  if (!Recover(CheckFile()) || !FDb) return true;  // stopped: the batch is dropped
  std::unordered_map<uint64_t, int64_t> newIds;
  try {
    sqlite3* h = FDb->Handle();
    THistoryTransaction transaction(*FDb);
    {
      // A run whose row another program pruned away (all its requests were older than it
      // keeps) goes on under a new row; the old id is never used again.
      TSqlStatement exists(h, "SELECT 1 FROM runs WHERE id = ?1");
      std::unordered_map<uint64_t, bool> seen;
      for (const THistoryRow& row : rows) {
        const auto known = FRunIds.find(row.RunKey);
        if (known == FRunIds.end() || !seen.try_emplace(row.RunKey, true).second) continue;
        exists.Reset();
        exists.Bind(1, known->second);
        if (!exists.Step()) FRunIds.erase(known);
      }
    }
    TSqlStatement insertRun(h,
                            "INSERT INTO runs(host, address, size, interval, started, minlag, maxlag)"
                            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)");
    TSqlStatement insertRow(h, "INSERT OR REPLACE INTO requests(run, request, lag, rtt) VALUES(?1, ?2, ?3, ?4)");
    TSqlStatement widenLags(h, "UPDATE runs SET minlag = min(minlag, ?2), maxlag = max(maxlag, ?3) WHERE id = ?1");
    struct TLagSpan {
      int64_t Min, Max;
    };
    std::unordered_map<int64_t, TLagSpan> lags;
    for (const THistoryRow& row : rows) {
      const auto info = FRunInfos.find(row.RunKey);
      if (info == FRunInfos.end()) continue;  // a run never described: nothing to file it under
      const THistoryRunInfo& run = info->second;
      const int64_t lag = row.SentMs - (run.StartedMs + static_cast<int64_t>(row.Request) * run.IntervalMs);
      int64_t id;
      if (const auto known = FRunIds.find(row.RunKey); known != FRunIds.end()) {
        id = known->second;
      } else if (const auto added = newIds.find(row.RunKey); added != newIds.end()) {
        id = added->second;
      } else {
        insertRun.Reset();
        insertRun.BindText(1, run.Host.toUtf8()).BindText(2, run.Address.toUtf8());
        insertRun.Bind(3, run.Size).Bind(4, run.IntervalMs).Bind(5, run.StartedMs).Bind(6, lag);
        insertRun.Run();
        id = sqlite3_last_insert_rowid(h);
        newIds[row.RunKey] = id;
      }
      insertRow.Reset();
      insertRow.Bind(1, id).Bind(2, row.Request).Bind(3, lag).Bind(4, row.Rtt);
      insertRow.Run();
      auto [span, fresh] = lags.try_emplace(id, TLagSpan{lag, lag});
      if (!fresh) span->second = {std::min(span->second.Min, lag), std::max(span->second.Max, lag)};
    }
    for (const auto& [id, span] : lags) {
      widenLags.Reset();
      widenLags.Bind(1, id).Bind(2, span.Min).Bind(3, span.Max);
      widenLags.Run();
    }
    FPathRows.Write(h, path);
    transaction.Commit();
  } catch (const ERegStoreError& e) {
    if (IsBusy(e)) return false;
    if (e.Damaged() && firstTry) {
      // Moved aside and told; the batch goes into the new file (each run under a new row).
      if (!StartNewFile()) return true;
      return WriteBatch({}, rows, path, false);
    }
    Fail(QStringLiteral("The history file %1 cannot be written (%2); history is no longer being recorded.")
             .arg(FPath, HistoryErrorText(e)));
    return false;
  }
  FRunIds.insert(newIds.begin(), newIds.end());
  FPathRows.Committed();
  FFlushed += rows.size();
  if (OnFlushed) OnFlushed(FFlushed);
  return true;
}

void THistoryWriter::Prune(int64_t nowMs)
{
  if (!FDb || FDays <= 0) return;
  try {
    PruneHistory(*FDb, nowMs - static_cast<int64_t>(FDays) * MsPerDay);
  } catch (const ERegStoreError& e) {
    // A prune that meets a locked file waits for the next hour; other failures show with the
    // next batch, which meets the same file.
    if (!IsBusy(e)) WriteLog(QStringLiteral("History: pruning failed: ") + HistoryErrorText(e), log_Warning);
  }
}

void THistoryWriter::Fail(const QString& message)
{
  if (FFailed.exchange(true)) return;
  {
    std::lock_guard lock(FMutex);
    FSettled += FRows.size() + FPathQueue.Items();
    FRows.clear();
    FRuns.clear();
    FPathQueue.Clear();
  }
  FDone.notify_all();
  if (OnFailed) OnFailed(message);
}
