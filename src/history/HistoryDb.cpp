#include "HistoryDb.h"

#include "HistoryPathRows.h"

#include "settings/RegStoreError.h"
#include "settings/SqlStatement.h"
#include "support/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Times are Unix ms (UTC). A request's send time is started + request * interval + lag, so lag is
// a few ms on a run that keeps its schedule and costs one or two bytes; rtt is the round-trip
// time in µs, or for a lost request -1 (timed out) or minus the status that ended it. minlag and
// maxlag bound the lags of a run's requests, so that a range query can read only the requests
// whose numbers can fall in the range. This is the schema of the first files (version 0); a new
// file is made with it and brought up to SchemaVersion by the same steps as an old one, so that
// every table has one definition.
const char* const FirstSchemaSql = R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  host TEXT NOT NULL,
  address TEXT NOT NULL,
  size INTEGER NOT NULL,
  interval INTEGER NOT NULL CHECK(interval > 0),
  started INTEGER NOT NULL,
  minlag INTEGER NOT NULL DEFAULT 0,
  maxlag INTEGER NOT NULL DEFAULT 0);
CREATE INDEX runs_by_host ON runs(host, started);
CREATE TABLE requests(
  run INTEGER NOT NULL,
  request INTEGER NOT NULL,
  lag INTEGER NOT NULL,
  rtt INTEGER NOT NULL,
  PRIMARY KEY(run, request)) WITHOUT ROWID;
)sql";

// The schema's version, kept in the file's user_version. 0: the first files, whose run ids could
// be used again once a run was pruned; 1: run ids are never used again (AUTOINCREMENT); 2: the
// path traces' tables (PathTablesSql). A later version adds its step to CreateSchema and raises
// this number.
constexpr int SchemaVersion = 2;

// Version 0 to 1: the runs table again with AUTOINCREMENT. The ids are copied as they are (the
// requests refer to them), and SQLite's sequence starts from the highest.
const char* const RunIdsNeverReusedSql = R"sql(
CREATE TABLE runs_v1(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  host TEXT NOT NULL,
  address TEXT NOT NULL,
  size INTEGER NOT NULL,
  interval INTEGER NOT NULL CHECK(interval > 0),
  started INTEGER NOT NULL,
  minlag INTEGER NOT NULL DEFAULT 0,
  maxlag INTEGER NOT NULL DEFAULT 0);
INSERT INTO runs_v1(id, host, address, size, interval, started, minlag, maxlag)
  SELECT id, host, address, size, interval, started, minlag, maxlag FROM runs;
DROP TABLE runs;
ALTER TABLE runs_v1 RENAME TO runs;
CREATE INDEX runs_by_host ON runs(host, started);
)sql";

}  // namespace

THistoryDb::THistoryDb(const QString& path, TOpenMode mode, int busyTimeoutMs) : FPath(path)
{
  if (mode == om_Create) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
      throw ERegStoreError(ERROR_CANTOPEN, false, QStringLiteral("cannot create the folder %1").arg(folder));
  } else if (!QFileInfo::exists(path)) {
    throw ERegStoreError(ERROR_FILE_NOT_FOUND, false, QStringLiteral("%1 does not exist").arg(path));
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (mode == om_Create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
  FConn.reset(raw);  // owned before the result is looked at: a failed open still has a handle
  CheckSqlite(raw, rc);
  sqlite3_busy_timeout(raw, busyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // Switching a new file to WAL and making its tables meet another copy doing the same; SQLite
  // does not always wait for that by itself (it answers busy at once where waiting could
  // deadlock), so the whole step is tried again until the busy time-out has passed.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  for (;;) {
    try {
      Prepare(mode);
      return;
    } catch (const ERegStoreError& e) {
      if (e.Code() != ERROR_BUSY || std::chrono::steady_clock::now() >= giveUp) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void THistoryDb::Prepare(TOpenMode mode)
{
  // WAL: readers and one writer at a time never block each other; NORMAL sync loses no
  // committed batch when the process dies, only (at worst) the last ones on a power cut.
  Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  if (mode == om_Create) CreateSchema();
  // A file that is not a history file, or a damaged one, fails here rather than later.
  TSqlStatement check(FConn.get(), "SELECT count(*) FROM runs");
  check.Step();
}

void THistoryDb::Exec(const char* sql)
{
  CheckSqlite(FConn.get(), sqlite3_exec(FConn.get(), sql, nullptr, nullptr, nullptr));
}

void THistoryDb::StopWhen(std::function<bool()> stop)
{
  constexpr int StepsBetweenAsks = 10000;
  FStop = std::make_unique<std::function<bool()>>(std::move(stop));
  sqlite3_progress_handler(
      FConn.get(), StepsBetweenAsks,
      [](void* stopper) { return (*static_cast<std::function<bool()>*>(stopper))() ? 1 : 0; }, FStop.get());
}

int THistoryDb::SchemaVersionOfFile(bool& hasTables)
{
  {
    TSqlStatement tables(FConn.get(),
                         "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('runs', 'requests')");
    hasTables = tables.Step() && tables.Int(0) == 2;
  }
  TSqlStatement version(FConn.get(), "PRAGMA user_version");
  return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

void THistoryDb::CreateSchema()
{
  // A file that has its tables at this version (or a later one) needs no write lock to be opened.
  bool hasTables = false;
  if (SchemaVersionOfFile(hasTables) >= SchemaVersion && hasTables) return;
  THistoryTransaction transaction(*this);
  // Again under the lock: another copy may have made or upgraded the file meanwhile.
  int version = SchemaVersionOfFile(hasTables);
  if (!hasTables) {
    Exec(FirstSchemaSql);
    version = 0;
  } else if (version < SchemaVersion) {
    WriteLog(QStringLiteral("History: upgrading %1 from version %2 to %3").arg(FPath).arg(version).arg(SchemaVersion),
             log_Normal);
  } else {
    return;  // rolled back: nothing to do
  }
  if (version < 1) Exec(RunIdsNeverReusedSql);
  if (version < 2) Exec(PathTablesSql);
  Exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion).toLatin1().constData());
  transaction.Commit();
}

THistoryTransaction::THistoryTransaction(THistoryDb& db) : FDb(db)
{
  FDb.Exec("BEGIN IMMEDIATE");
}

THistoryTransaction::~THistoryTransaction()
{
  if (FOpen) sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void THistoryTransaction::Commit()
{
  FDb.Exec("COMMIT");
  FOpen = false;
}

void InOneRead(THistoryDb& db, const std::function<void()>& read)
{
  const bool own = sqlite3_get_autocommit(db.Handle()) != 0;
  if (own) db.Exec("BEGIN");
  try {
    read();
  } catch (...) {
    if (own) sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (own) db.Exec("COMMIT");
}

QString HistoryErrorText(const ERegStoreError& error)
{
  return error.Detail().isEmpty() ? RegErrorMessage(error.Code()) : error.Detail();
}

QString MoveHistoryFileAside(const QString& path, uint64_t damagedInode, bool* alreadyGone)
{
  if (alreadyGone) *alreadyGone = false;
  const QString folder = QFileInfo(path).absolutePath();
  const int lockFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
  QString aside;
  struct stat now {};
  const bool exists = ::stat(QFile::encodeName(path).constData(), &now) == 0;
  if (!exists || (damagedInode != 0 && now.st_ino != damagedInode)) {
    // Another copy moved the damaged file first; what is there now is not the damaged one.
    if (alreadyGone) *alreadyGone = true;
  } else {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    aside = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
      aside = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, aside)) {
      // The WAL and shared-memory files belong to the damaged file, never to a fresh one.
      for (const char* suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(path + QLatin1String(suffix)))
          QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
      WriteLog(QStringLiteral("History: the file %1 is damaged; it was moved to %2").arg(path, aside), log_Error);
    } else {
      WriteLog(QStringLiteral("History: the file %1 is damaged and could not be moved aside").arg(path), log_Error);
      aside.clear();
    }
  }
  if (lockFd >= 0) ::close(lockFd);
  return aside;
}
