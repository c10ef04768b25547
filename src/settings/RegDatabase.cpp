#include "RegDatabase.h"

#include "RegLocation.h"
#include "RegNames.h"
#include "SqlStatement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Another process may hold the file's lock for a whole write; waiting this long is not an error.
constexpr int BusyTimeoutMs = 10000;

// "$." stands for the schema of the root's file in the connection.
const char* const SchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS $.keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  uname BLOB NOT NULL,
  modified INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS $.keys_by_name ON keys(parent, uname);
CREATE TABLE IF NOT EXISTS $.vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  uname BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS $.vals_by_name ON vals(key, uname);
)sql";

// Store files are opened as they are, never through a symbolic link planted in their place.
constexpr int OpenFlags = SQLITE_OPEN_NOFOLLOW;

}  // namespace

FILETIME FileTimeNow()
{
  constexpr int64_t unixEpochMs = 11644473600000;  // 1601-01-01 to 1970-01-01
  return static_cast<FILETIME>(QDateTime::currentMSecsSinceEpoch() + unixEpochMs) * 10000;
}

void CheckKeyName(const QString& name)
{
  if (name.isEmpty() || name.size() > MaxKeyNameLen || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
    throw ERegStoreError(ERROR_INVALID_PARAMETER);
}

void CheckValueName(const QString& name)
{
  if (name.size() > MaxValueNameLen) throw ERegStoreError(ERROR_INVALID_PARAMETER);
}

void TSqliteCloser::operator()(sqlite3* db) const
{
  // Closing also rolls back a transaction that is still open.
  sqlite3_close_v2(db);
}

TRegTransaction::TRegTransaction(HKEY root, TRegMode mode, bool forceEmpty) : FMode(mode)
{
  if (mode == rm_Write) {
    OpenForWrite({root});
    return;
  }
  const QString path = RootFilePath(root);
  if (forceEmpty || !QFileInfo::exists(path) || !RootFolderTrusted(root)) {
    OpenEmpty(root);
    return;
  }
  // Open read-write when allowed, so that a journal left by a crashed writer can be rolled back.
  const bool writable = RootWritable(root);
  bool ours = false, fromCopy = false;
  try {
    ours = BeginRead(root, path, writable);
  } catch (const ERegStoreError& e) {
    // A reader that may not write the file cannot roll back a journal that a killed writer left:
    // it reads a private copy of file and journal instead, rolled back there.
    if (!e.Damaged() && (writable || e.Code() != ERROR_ACCESS_DENIED || !(fromCopy = HotJournalCopy(path)))) throw;
  }
  if (fromCopy) {
    try {
      ours = BeginRead(root, FCopy->filePath(QFileInfo(path).fileName()), true);
    } catch (const ERegStoreError& e) {
      if (!e.Damaged()) throw;
    }
  }
  if (ours) return;
  // Not one of ours, or damaged: the root reads as empty.
  FRoots.clear();
  FConn.reset();
  FInTransaction = false;
  OpenEmpty(root);
}

bool TRegTransaction::BeginRead(HKEY root, const QString& path, bool writable)
{
  FRoots.clear();
  FInTransaction = false;
  Open(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  FRoots.emplace_back(FConn.get(), root, "main");
  Exec("BEGIN");
  FInTransaction = true;
  return Db().HasSchema();
}

bool TRegTransaction::HotJournalCopy(const QString& path)
{
  const QString journal = path + QStringLiteral("-journal");
  if (QFileInfo(journal).size() <= 0) return false;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A read lock on SQLite's shared-lock bytes keeps every writer from changing the file (or
  // rolling its journal back) while it is copied; an open-file-description lock, so that closing
  // this descriptor cannot drop the locks of SQLite's own connections in this process.
  constexpr off_t PendingByte = 0x40000000;
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  shared.l_start = PendingByte + 2;
  shared.l_len = 510;
  bool locked = false;
  for (int waited = 0; waited < BusyTimeoutMs && !(locked = ::fcntl(fd, F_OFD_SETLK, &shared) == 0); waited += 10)
    ::usleep(10000);
  // A writer that holds the reserved lock is alive and its journal is not a left-over one.
  struct flock reserved {};
  reserved.l_type = F_WRLCK;
  reserved.l_whence = SEEK_SET;
  reserved.l_start = PendingByte + 1;
  reserved.l_len = 1;
  const bool writerAlive = locked && ::fcntl(fd, F_OFD_GETLK, &reserved) == 0 && reserved.l_type != F_UNLCK;
  bool copied = false;
  if (locked && !writerAlive) {
    FCopy = std::make_unique<QTemporaryDir>();
    const QString name = QFileInfo(path).fileName();
    copied = FCopy->isValid() && QFile::copy(path, FCopy->filePath(name)) &&
             (!QFileInfo::exists(journal) || QFile::copy(journal, FCopy->filePath(name + QStringLiteral("-journal"))));
    if (copied) {
      QFile::setPermissions(FCopy->filePath(name), QFile::ReadOwner | QFile::WriteOwner);
      QFile::setPermissions(FCopy->filePath(name + QStringLiteral("-journal")), QFile::ReadOwner | QFile::WriteOwner);
    }
  }
  ::close(fd);
  return copied;
}

TRegTransaction::TRegTransaction(const std::vector<HKEY>& roots) : FMode(rm_Write)
{
  OpenForWrite(roots);
}

TRegTransaction::~TRegTransaction()
{
  if (FInTransaction) sqlite3_exec(FConn.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TRegTransaction::OpenForWrite(const std::vector<HKEY>& roots)
{
  // Always the same order, so that two writers on the same roots never wait for each other in turn.
  std::vector<HKEY> sorted = roots;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const HKEY root : sorted)
    if (!RootWritable(root) || !EnsureRootFolder(root)) throw ERegStoreError(ERROR_ACCESS_DENIED);
  Open(RootFilePath(sorted.front()), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  Exec("PRAGMA foreign_keys=ON");
  FRoots.emplace_back(FConn.get(), sorted.front(), "main");
  for (size_t i = 1; i < sorted.size(); ++i) {
    const QByteArray schema = "r" + QByteArray::number(static_cast<qulonglong>(i));
    TSqlStatement(FConn.get(), "ATTACH DATABASE ? AS " + schema)
        .BindText(1, QFile::encodeName(RootFilePath(sorted[i])))
        .Run();
    FRoots.emplace_back(FConn.get(), sorted[i], schema);
  }
  // A write that returns success is on disk: full sync of every file and its rollback journal.
  // The rollback journal (not WAL) is what lets attached files commit as one.
  for (const TRegDatabase& db : FRoots) Exec("PRAGMA " + db.Schema() + ".synchronous=FULL");
  Exec("BEGIN IMMEDIATE");
  FInTransaction = true;
  for (TRegDatabase& db : FRoots)
    if (!db.HasSchema()) db.CreateSchema();
}

void TRegTransaction::Open(const QString& path, int flags)
{
  // The handle is owned (and closed by the destructor) even when the open fails.
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | OpenFlags, nullptr);
  FConn.reset(db);
  if (rc != SQLITE_OK) {
    if (FMode == rm_Read && (rc & 0xFF) == SQLITE_CANTOPEN) ThrowSqliteError(FConn.get(), rc, ERROR_ACCESS_DENIED);
    CheckSqlite(FConn.get(), rc);
  }
  sqlite3_extended_result_codes(FConn.get(), 1);
  sqlite3_busy_timeout(FConn.get(), BusyTimeoutMs);
}

void TRegTransaction::OpenEmpty(HKEY root)
{
  Open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  Exec("PRAGMA foreign_keys=ON");
  FRoots.emplace_back(FConn.get(), root, "main");
  Db().CreateSchema();
}

void TRegTransaction::Exec(const QByteArray& sql)
{
  CheckSqlite(FConn.get(), sqlite3_exec(FConn.get(), sql.constData(), nullptr, nullptr, nullptr));
}

TRegDatabase& TRegTransaction::Db(HKEY root)
{
  for (TRegDatabase& db : FRoots)
    if (root == 0 || db.Root() == root) return db;
  throw ERegStoreError(ERROR_INVALID_HANDLE);
}

void TRegTransaction::Commit()
{
  if (!FInTransaction) return;
  Exec("COMMIT");
  FInTransaction = false;
}

TRegDatabase::TRegDatabase(sqlite3* db, HKEY root, QByteArray schema) : FDb(db), FRoot(root), FSchema(std::move(schema))
{
}
TRegDatabase::~TRegDatabase() = default;
TRegDatabase::TRegDatabase(TRegDatabase&&) noexcept = default;

TRegDatabase::TUse::~TUse()
{
  FStatement.Reset();
}

TRegDatabase::TUse TRegDatabase::Use(const char* text)
{
  std::unique_ptr<TSqlStatement>& statement = FPrepared[text];
  if (!statement) statement = std::make_unique<TSqlStatement>(FDb, Sql(text));
  return TUse(*statement);
}

QByteArray TRegDatabase::Sql(const char* text) const
{
  return QByteArray(text).replace("$.", FSchema + '.');
}

bool TRegDatabase::HasSchema()
{
  TSqlStatement st(FDb, Sql("SELECT count(*) FROM $.sqlite_master WHERE type='table' AND name IN ('keys','vals')"));
  st.Step();
  return st.Int(0) == 2;
}

void TRegDatabase::CreateSchema()
{
  CheckSqlite(FDb, sqlite3_exec(FDb, Sql(SchemaSql).constData(), nullptr, nullptr, nullptr));
  TSqlStatement(FDb,
                Sql("INSERT OR IGNORE INTO $.keys(id, parent, name, uname, modified) VALUES(1, NULL, x'', x'', ?)"))
      .Bind(1, static_cast<int64_t>(FileTimeNow()))
      .Run();
}

void TRegDatabase::Touch(int64_t id)
{
  Use("UPDATE $.keys SET modified=? WHERE id=?")->Bind(1, static_cast<int64_t>(FileTimeNow())).Bind(2, id).Run();
}

bool TRegDatabase::KeyExists(int64_t id)
{
  if (id == RootKeyId) return true;
  const TUse st = Use("SELECT 1 FROM $.keys WHERE id=?");
  return st->Bind(1, id).Step();
}

int64_t TRegDatabase::FindChild(int64_t parent, const QString& name)
{
  const TUse st = Use("SELECT id FROM $.keys WHERE parent=? AND uname=?");
  return st->Bind(1, parent).Bind(2, NameKey(name)).Step() ? st->Int(0) : 0;
}

int64_t TRegDatabase::CreateChild(int64_t parent, const QString& name)
{
  CheckKeyName(name);
  Use("INSERT INTO $.keys(parent, name, uname, modified) VALUES(?, ?, ?, ?)")
      ->Bind(1, parent)
      .Bind(2, NameToBlob(name))
      .Bind(3, NameKey(name))
      .Bind(4, static_cast<int64_t>(FileTimeNow()))
      .Run();
  Touch(parent);
  return sqlite3_last_insert_rowid(FDb);
}

int64_t TRegDatabase::ChildAt(int64_t parent, DWORD index, QString* name, FILETIME* lastWrite)
{
  TSqlStatement st(FDb, Sql("SELECT id, name, modified FROM $.keys WHERE parent=? ORDER BY uname LIMIT 1 OFFSET ?"));
  if (!st.Bind(1, parent).Bind(2, static_cast<int64_t>(index)).Step()) return 0;
  if (name) *name = BlobToName(st.Blob(1));
  if (lastWrite) *lastWrite = static_cast<FILETIME>(st.Int(2));
  return st.Int(0);
}

std::vector<TRegChild> TRegDatabase::Children(int64_t parent)
{
  std::vector<TRegChild> children;
  TSqlStatement st(FDb, Sql("SELECT id, name, modified FROM $.keys WHERE parent=? ORDER BY uname"));
  st.Bind(1, parent);
  while (st.Step()) children.push_back({st.Int(0), BlobToName(st.Blob(1)), static_cast<FILETIME>(st.Int(2))});
  return children;
}

bool TRegDatabase::HasChildren(int64_t id)
{
  TSqlStatement st(FDb, Sql("SELECT 1 FROM $.keys WHERE parent=? LIMIT 1"));
  return st.Bind(1, id).Step();
}

void TRegDatabase::DeleteTree(int64_t id)
{
  TSqlStatement parentOf(FDb, Sql("SELECT parent FROM $.keys WHERE id=?"));
  const int64_t parent = parentOf.Bind(1, id).Step() ? parentOf.Int(0) : 0;
  // The foreign keys cascade the delete through the values and every key below.
  TSqlStatement(FDb, Sql("DELETE FROM $.keys WHERE id=?")).Bind(1, id).Run();
  if (parent) Touch(parent);
}

void TRegDatabase::ClearKey(int64_t id)
{
  TSqlStatement(FDb, Sql("DELETE FROM $.vals WHERE key=?")).Bind(1, id).Run();
  TSqlStatement(FDb, Sql("DELETE FROM $.keys WHERE parent=?")).Bind(1, id).Run();
  Touch(id);
}

QString TRegDatabase::KeyPath(int64_t id)
{
  QStringList parts;
  TSqlStatement st(
      FDb, Sql("WITH RECURSIVE up(id, parent, name, depth) AS ("
               " SELECT id, parent, name, 0 FROM $.keys WHERE id=?"
               " UNION ALL SELECT k.id, k.parent, k.name, up.depth + 1 FROM $.keys k JOIN up ON k.id = up.parent"
               "  WHERE up.depth < 1000)"
               " SELECT name FROM up WHERE id <> 1 ORDER BY depth DESC"));
  st.Bind(1, id);
  while (st.Step()) parts << BlobToName(st.Blob(0));
  return parts.join(QLatin1Char('\\'));
}

std::optional<TRegValue> TRegDatabase::FindValue(int64_t key, const QString& name)
{
  const TUse st = Use("SELECT name, type, data FROM $.vals WHERE key=? AND uname=?");
  if (!st->Bind(1, key).Bind(2, NameKey(name)).Step()) return std::nullopt;
  return TRegValue{BlobToName(st->Blob(0)), static_cast<DWORD>(st->Int(1)), st->Blob(2)};
}

std::optional<TRegValue> TRegDatabase::ValueAt(int64_t key, DWORD index)
{
  TSqlStatement st(FDb, Sql("SELECT name, type, data FROM $.vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?"));
  if (!st.Bind(1, key).Bind(2, static_cast<int64_t>(index)).Step()) return std::nullopt;
  return TRegValue{BlobToName(st.Blob(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
}

std::vector<TRegValue> TRegDatabase::Values(int64_t key)
{
  std::vector<TRegValue> values;
  TSqlStatement st(FDb, Sql("SELECT name, type, data FROM $.vals WHERE key=? ORDER BY id"));
  st.Bind(1, key);
  while (st.Step()) values.push_back({BlobToName(st.Blob(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)});
  return values;
}

void TRegDatabase::SetValue(int64_t key, const QString& name, DWORD type, const QByteArray& data)
{
  CheckValueName(name);
  Use("INSERT INTO $.vals(key, name, uname, type, data) VALUES(?, ?, ?, ?, ?)"
      " ON CONFLICT(key, uname) DO UPDATE SET type=excluded.type, data=excluded.data")
      ->Bind(1, key)
      .Bind(2, NameToBlob(name))
      .Bind(3, NameKey(name))
      .Bind(4, static_cast<int64_t>(type))
      .Bind(5, data)
      .Run();
  Touch(key);
}

bool TRegDatabase::DeleteValue(int64_t key, const QString& name)
{
  TSqlStatement(FDb, Sql("DELETE FROM $.vals WHERE key=? AND uname=?")).Bind(1, key).Bind(2, NameKey(name)).Run();
  if (sqlite3_changes(FDb) == 0) return false;
  Touch(key);
  return true;
}

TRegKeyStats TRegDatabase::Stats(int64_t key)
{
  TRegKeyStats stats;
  TSqlStatement keys(FDb, Sql("SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM $.keys WHERE parent=?"));
  keys.Bind(1, key).Step();
  stats.SubKeys = static_cast<DWORD>(keys.Int(0));
  stats.MaxSubKeyLen = static_cast<DWORD>(keys.Int(1));
  TSqlStatement vals(FDb, Sql("SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(data)), 0) "
                              "FROM $.vals WHERE key=?"));
  vals.Bind(1, key).Step();
  stats.Values = static_cast<DWORD>(vals.Int(0));
  stats.MaxValueNameLen = static_cast<DWORD>(vals.Int(1));
  stats.MaxValueLen = static_cast<DWORD>(vals.Int(2));
  TSqlStatement modified(FDb, Sql("SELECT modified FROM $.keys WHERE id=?"));
  if (modified.Bind(1, key).Step()) stats.LastWrite = static_cast<FILETIME>(modified.Int(0));
  return stats;
}

bool RootFileHealthy(const QString& path)
{
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY | OpenFlags, nullptr);
  const std::unique_ptr<sqlite3, TSqliteCloser> db(raw);
  if (rc != SQLITE_OK) return false;
  sqlite3_busy_timeout(db.get(), BusyTimeoutMs);
  try {
    TSqlStatement check(db.get(), "PRAGMA quick_check(1)");
    if (!check.Step() || check.Blob(0) != "ok") return false;
    TRegDatabase tables(db.get(), 0, "main");
    if (!tables.HasSchema()) return true;
    // Every key hangs from the root key, and the root key from nothing: no cycle, no orphan.
    TSqlStatement tree(db.get(),
                       "WITH RECURSIVE reach(id) AS ("
                       " SELECT id FROM keys WHERE id=1 AND parent IS NULL"
                       " UNION SELECT k.id FROM keys k JOIN reach ON k.parent = reach.id)"
                       " SELECT (SELECT count(*) FROM reach) = (SELECT count(*) FROM keys)");
    return tree.Step() && tree.Int(0) == 1;
  } catch (const ERegStoreError&) {
    return false;
  }
}

void MoveCorruptFileAside(HKEY root)
{
  const QString path = RootFilePath(root);
  // Several processes may find the damage at once: only the first moves the file, the others
  // find a healthy (fresh) file when they get the lock and leave it alone.
  const int lockFd = ::open(QFile::encodeName(RootFolder(root)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
  if (QFileInfo::exists(path) && !RootFileHealthy(path)) {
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
      std::fprintf(stderr, "elant: the settings file %s is damaged and could not be moved aside\n",
                   qUtf8Printable(path));
    }
  }
  if (lockFd >= 0) ::close(lockFd);
}
