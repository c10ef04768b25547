/*
 * Wraps SQLite statements so that a failing prepare, bind or step becomes a logged ERegStoreError,
 * and converts names to and from their stored bytes. A statement is prepared, bound and stepped;
 * columns are read after a step that returned true, and Reset comes before another run.
 * CheckSqlite picks the result code for a failure, and ThrowSqliteError logs and throws it.
 */
#include "SqlStatement.h"

#include "RegStoreError.h"

#include "support/Logging.h"

#include <sqlite3.h>

namespace {

// What SQLite says about the failure: the connection's own message when its last failure is this
// one (it may name the table, column or file at fault), else the general text for the code.
QString SqliteMessage(sqlite3* db, int rc)
{
  // Only the low byte, the primary code, is compared, since either side may carry an extended
  // code.
  if (db && (sqlite3_extended_errcode(db) & 0xFF) == (rc & 0xFF)) return QString::fromUtf8(sqlite3_errmsg(db));
  return QString::fromUtf8(sqlite3_errstr(rc));
}

}  // namespace

void ThrowSqliteError(sqlite3* db, int rc, LONG code, bool damaged)
{
  const ERegStoreError error(code, damaged, SqliteMessage(db, rc));
  WriteLog(QStringLiteral("Settings store: ") + QString::fromUtf8(error.what()), log_Error);
  throw error;
}

void CheckSqlite(sqlite3* db, int rc)
{
  // The low byte groups extended codes under their primary one: SQLITE_IOERR_READ, 266, becomes
  // 10, SQLITE_IOERR. The throwing cases need no break because ThrowSqliteError never returns.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: ThrowSqliteError(db, rc, ERROR_BADDB, true);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: ThrowSqliteError(db, rc, ERROR_BUSY);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: ThrowSqliteError(db, rc, ERROR_ACCESS_DENIED);
    case SQLITE_CANTOPEN: ThrowSqliteError(db, rc, ERROR_CANTOPEN);
    case SQLITE_IOERR:
    case SQLITE_FULL: ThrowSqliteError(db, rc, ERROR_REGISTRY_IO_FAILED);
    case SQLITE_TOOBIG: ThrowSqliteError(db, rc, ERROR_INVALID_PARAMETER);
    // Other failures share ERROR_BADDB but lack the damage mark, which is what tells them from a
    // corrupt file.
    default: ThrowSqliteError(db, rc, ERROR_BADDB);
  }
}

TSqlStatement::TSqlStatement(sqlite3* db, const char* sql) : FDb(db)
{
  const int rc = sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr);
  if (rc != SQLITE_OK) {
    // The destructor does not run when the constructor throws, so the handle is released here.
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    CheckSqlite(db, rc);
    ThrowSqliteError(db, rc, ERROR_BADDB);
  }
}

TSqlStatement::~TSqlStatement()
{
  sqlite3_finalize(FStmt);
}

TSqlStatement& TSqlStatement::Bind(int index, int64_t value)
{
  CheckSqlite(FDb, sqlite3_bind_int64(FStmt, index, value));
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int index, const QByteArray& blob)
{
  // An empty blob must stay a blob: a null pointer would bind SQL NULL.
  if (blob.isEmpty())
    CheckSqlite(FDb, sqlite3_bind_zeroblob(FStmt, index, 0));
  else
    CheckSqlite(FDb,
                sqlite3_bind_blob(FStmt, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
  return *this;
}

TSqlStatement& TSqlStatement::BindText(int index, const QByteArray& utf8)
{
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's array may go before the step.
  CheckSqlite(FDb, sqlite3_bind_text(FStmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
  return *this;
}

void TSqlStatement::Reset()
{
  // sqlite3_reset repeats the last step's error, which Step has already thrown, so its result is
  // not checked.
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

bool TSqlStatement::Step()
{
  const int rc = sqlite3_step(FStmt);
  CheckSqlite(FDb, rc);
  return rc == SQLITE_ROW;
}

int64_t TSqlStatement::Int(int column) const
{
  return sqlite3_column_int64(FStmt, column);
}

QByteArray TSqlStatement::Blob(int column) const
{
  const void* data = sqlite3_column_blob(FStmt, column);
  const int size = sqlite3_column_bytes(FStmt, column);
  // Copied because SQLite's pointer does not outlast the next step or reset. NULL and an empty
  // blob both come back as an empty array.
  return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

QByteArray NameToBlob(const QString& name)
{
  QByteArray blob(name.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    // High byte first: U+0041 gives 00 41 and U+0100 gives 01 00, so comparing bytes puts them in
    // the right order.
    blob[2 * i] = static_cast<char>(c >> 8);
    blob[2 * i + 1] = static_cast<char>(c & 0xFF);
  }
  return blob;
}

QString BlobToName(const QByteArray& blob)
{
  QString name(blob.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < name.size(); ++i)
    name[i] = QChar(
        static_cast<char16_t>(static_cast<uint8_t>(blob[2 * i]) << 8 | static_cast<uint8_t>(blob[2 * i + 1])));
  return name;
}

QByteArray NameKey(const QString& name)
{
  QString upper = name;
  // One unit maps to one unit, so the length never changes; surrogates, and units whose capital
  // lies above U+FFFF, stay as they are.
  for (QChar& c : upper)
    if (const char32_t u = QChar::toUpper(char32_t(c.unicode())); !c.isSurrogate() && u <= 0xFFFF)
      c = QChar(static_cast<char16_t>(u));
  return NameToBlob(upper);
}
