#include "RegDatabase.h"

#include "RegLocation.h"
#include "SqlStatement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Another process may hold the file's lock for a whole write; waiting this long is not an error.
constexpr int BusyTimeoutMs = 10000;
constexpr qsizetype MaxKeyNameLen = 255;
constexpr qsizetype MaxValueNameLen = 16383;

const char* const SchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  uname BLOB NOT NULL,
  modified INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, uname);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  uname BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, uname);
)sql";

// A file that opens and holds our two tables.
bool LooksHealthy(const QString& path)
{
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  bool healthy = false;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      healthy = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return healthy;
}

}  // namespace

FILETIME FileTimeNow()
{
  constexpr int64_t unixEpochMs = 11644473600000;  // 1601-01-01 to 1970-01-01
  return static_cast<FILETIME>(QDateTime::currentMSecsSinceEpoch() + unixEpochMs) * 10000;
}

void CheckKeyName(const QString& name)
{
  if (name.isEmpty() || name.size() > MaxKeyNameLen || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
    throw ERegStoreError{ERROR_INVALID_PARAMETER};
}

void CheckValueName(const QString& name)
{
  if (name.size() > MaxValueNameLen) throw ERegStoreError{ERROR_INVALID_PARAMETER};
}

TRegDatabase::TRegDatabase(HKEY root, TRegMode mode, bool forceEmpty) : FRoot(root), FMode(mode)
{
  const QString path = RootFilePath(root);
  if (mode == rm_Read) {
    if (forceEmpty || !QFileInfo::exists(path)) {
      OpenEmpty();
      return;
    }
    // Open read-write when allowed, so that a journal left by a crashed writer can be rolled back.
    Open(path, RootWritable(root) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    try {
      Exec("BEGIN");
      FInTransaction = true;
      if (HasSchema()) return;
    } catch (const ERegCorrupt&) {
    }
    // Not one of ours, or damaged: the root reads as empty.
    FDb.reset();
    FInTransaction = false;
    OpenEmpty();
    return;
  }
  if (!RootWritable(root) || !EnsureRootFolder(root)) throw ERegStoreError{ERROR_ACCESS_DENIED};
  Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  Exec("PRAGMA foreign_keys=ON");
  // A write that returns success is on disk: full sync of the database and its rollback journal.
  Exec("PRAGMA synchronous=FULL");
  Exec("BEGIN IMMEDIATE");
  FInTransaction = true;
  if (!HasSchema()) CreateSchema();
}

void TSqliteCloser::operator()(sqlite3* db) const
{
  // Closing also rolls back a transaction that is still open.
  sqlite3_close_v2(db);
}

TRegDatabase::~TRegDatabase()
{
  if (FInTransaction) sqlite3_exec(FDb.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TRegDatabase::Open(const QString& path, int flags)
{
  // The handle is owned (and closed by the destructor) even when the open fails.
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
  FDb.reset(db);
  if (rc != SQLITE_OK) {
    if (FMode == rm_Read && (rc & 0xFF) == SQLITE_CANTOPEN) throw ERegStoreError{ERROR_ACCESS_DENIED};
    CheckSqlite(rc);
  }
  sqlite3_extended_result_codes(FDb.get(), 1);
  sqlite3_busy_timeout(FDb.get(), BusyTimeoutMs);
}

void TRegDatabase::OpenEmpty()
{
  Open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  Exec("PRAGMA foreign_keys=ON");
  CreateSchema();
}

void TRegDatabase::Exec(const char* sql)
{
  CheckSqlite(sqlite3_exec(FDb.get(), sql, nullptr, nullptr, nullptr));
}

bool TRegDatabase::HasSchema()
{
  TSqlStatement st(FDb.get(), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')");
  st.Step();
  return st.Int(0) == 2;
}

void TRegDatabase::CreateSchema()
{
  Exec(SchemaSql);
  TSqlStatement(FDb.get(), "INSERT OR IGNORE INTO keys(id, parent, name, uname, modified) VALUES(1, NULL, x'', x'', ?)")
    .Bind(1, static_cast<int64_t>(FileTimeNow()))
    .Run();
}

void TRegDatabase::Commit()
{
  if (!FInTransaction) return;
  Exec("COMMIT");
  FInTransaction = false;
}

void TRegDatabase::Touch(int64_t id)
{
  TSqlStatement(FDb.get(), "UPDATE keys SET modified=? WHERE id=?").Bind(1, static_cast<int64_t>(FileTimeNow())).Bind(2, id).Run();
}

bool TRegDatabase::KeyExists(int64_t id)
{
  if (id == RootKeyId) return true;
  TSqlStatement st(FDb.get(), "SELECT 1 FROM keys WHERE id=?");
  return st.Bind(1, id).Step();
}

int64_t TRegDatabase::FindChild(int64_t parent, const QString& name)
{
  TSqlStatement st(FDb.get(), "SELECT id FROM keys WHERE parent=? AND uname=?");
  return st.Bind(1, parent).Bind(2, NameKey(name)).Step() ? st.Int(0) : 0;
}

int64_t TRegDatabase::CreateChild(int64_t parent, const QString& name)
{
  CheckKeyName(name);
  TSqlStatement(FDb.get(), "INSERT INTO keys(parent, name, uname, modified) VALUES(?, ?, ?, ?)")
    .Bind(1, parent)
    .Bind(2, NameToBlob(name))
    .Bind(3, NameKey(name))
    .Bind(4, static_cast<int64_t>(FileTimeNow()))
    .Run();
  Touch(parent);
  return sqlite3_last_insert_rowid(FDb.get());
}

int64_t TRegDatabase::ChildAt(int64_t parent, DWORD index, QString* name, FILETIME* lastWrite)
{
  TSqlStatement st(FDb.get(), "SELECT id, name, modified FROM keys WHERE parent=? ORDER BY uname LIMIT 1 OFFSET ?");
  if (!st.Bind(1, parent).Bind(2, static_cast<int64_t>(index)).Step()) return 0;
  if (name) *name = BlobToName(st.Blob(1));
  if (lastWrite) *lastWrite = static_cast<FILETIME>(st.Int(2));
  return st.Int(0);
}

bool TRegDatabase::HasChildren(int64_t id)
{
  TSqlStatement st(FDb.get(), "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
  return st.Bind(1, id).Step();
}

void TRegDatabase::DeleteTree(int64_t id)
{
  TSqlStatement parentOf(FDb.get(), "SELECT parent FROM keys WHERE id=?");
  const int64_t parent = parentOf.Bind(1, id).Step() ? parentOf.Int(0) : 0;
  // The foreign keys cascade the delete through the values and every key below.
  TSqlStatement(FDb.get(), "DELETE FROM keys WHERE id=?").Bind(1, id).Run();
  if (parent) Touch(parent);
}

void TRegDatabase::ClearKey(int64_t id)
{
  TSqlStatement(FDb.get(), "DELETE FROM vals WHERE key=?").Bind(1, id).Run();
  TSqlStatement(FDb.get(), "DELETE FROM keys WHERE parent=?").Bind(1, id).Run();
  Touch(id);
}

QString TRegDatabase::KeyPath(int64_t id)
{
  QStringList parts;
  TSqlStatement st(FDb.get(), "WITH RECURSIVE up(id, parent, name, depth) AS ("
                        " SELECT id, parent, name, 0 FROM keys WHERE id=?"
                        " UNION ALL SELECT k.id, k.parent, k.name, up.depth + 1 FROM keys k JOIN up ON k.id = up.parent"
                        "  WHERE up.depth < 1000)"
                        " SELECT name FROM up WHERE id <> 1 ORDER BY depth DESC");
  st.Bind(1, id);
  while (st.Step()) parts << BlobToName(st.Blob(0));
  return parts.join(QLatin1Char('\\'));
}

std::optional<TRegValue> TRegDatabase::FindValue(int64_t key, const QString& name)
{
  TSqlStatement st(FDb.get(), "SELECT name, type, data FROM vals WHERE key=? AND uname=?");
  if (!st.Bind(1, key).Bind(2, NameKey(name)).Step()) return std::nullopt;
  return TRegValue{BlobToName(st.Blob(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
}

std::optional<TRegValue> TRegDatabase::ValueAt(int64_t key, DWORD index)
{
  TSqlStatement st(FDb.get(), "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  if (!st.Bind(1, key).Bind(2, static_cast<int64_t>(index)).Step()) return std::nullopt;
  return TRegValue{BlobToName(st.Blob(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
}

void TRegDatabase::SetValue(int64_t key, const QString& name, DWORD type, const QByteArray& data)
{
  CheckValueName(name);
  TSqlStatement(FDb.get(), "INSERT INTO vals(key, name, uname, type, data) VALUES(?, ?, ?, ?, ?)"
                     " ON CONFLICT(key, uname) DO UPDATE SET type=excluded.type, data=excluded.data")
    .Bind(1, key)
    .Bind(2, NameToBlob(name))
    .Bind(3, NameKey(name))
    .Bind(4, static_cast<int64_t>(type))
    .Bind(5, data)
    .Run();
  Touch(key);
}

bool TRegDatabase::DeleteValue(int64_t key, const QString& name)
{
  TSqlStatement(FDb.get(), "DELETE FROM vals WHERE key=? AND uname=?").Bind(1, key).Bind(2, NameKey(name)).Run();
  if (sqlite3_changes(FDb.get()) == 0) return false;
  Touch(key);
  return true;
}

TRegKeyStats TRegDatabase::Stats(int64_t key)
{
  TRegKeyStats stats;
  TSqlStatement keys(FDb.get(), "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM keys WHERE parent=?");
  keys.Bind(1, key).Step();
  stats.SubKeys = static_cast<DWORD>(keys.Int(0));
  stats.MaxSubKeyLen = static_cast<DWORD>(keys.Int(1));
  TSqlStatement vals(FDb.get(), "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(data)), 0) FROM vals WHERE key=?");
  vals.Bind(1, key).Step();
  stats.Values = static_cast<DWORD>(vals.Int(0));
  stats.MaxValueNameLen = static_cast<DWORD>(vals.Int(1));
  stats.MaxValueLen = static_cast<DWORD>(vals.Int(2));
  TSqlStatement modified(FDb.get(), "SELECT modified FROM keys WHERE id=?");
  if (modified.Bind(1, key).Step()) stats.LastWrite = static_cast<FILETIME>(modified.Int(0));
  return stats;
}

void MoveCorruptFileAside(HKEY root)
{
  const QString path = RootFilePath(root);
  // Several processes may find the damage at once: only the first moves the file, the others
  // find a healthy (fresh) file when they get the lock and leave it alone.
  const int lockFd = ::open(QFile::encodeName(RootFolder(root)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
  if (QFileInfo::exists(path) && !LooksHealthy(path)) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
      aside = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, aside)) {
      // A journal left beside the bad file belongs to it, never to the fresh one.
      const QString journal = path + QStringLiteral("-journal");
      if (QFileInfo::exists(journal)) QFile::rename(journal, aside + QStringLiteral("-journal"));
      std::fprintf(stderr, "elant: the settings file %s is damaged; it was moved to %s and a new one started\n",
                   qUtf8Printable(path), qUtf8Printable(aside));
    } else {
      std::fprintf(stderr, "elant: the settings file %s is damaged and could not be moved aside\n", qUtf8Printable(path));
    }
  }
  if (lockFd >= 0) ::close(lockFd);
}
