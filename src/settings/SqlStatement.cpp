#include "SqlStatement.h"

#include "RegStoreError.h"

#include <sqlite3.h>

void CheckSqlite(int rc)
{
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      throw ERegStoreError(ERROR_BADDB, true);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw ERegStoreError(ERROR_BUSY);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      throw ERegStoreError(ERROR_ACCESS_DENIED);
    case SQLITE_CANTOPEN:
      throw ERegStoreError(ERROR_CANTOPEN);
    case SQLITE_IOERR:
    case SQLITE_FULL:
      throw ERegStoreError(ERROR_REGISTRY_IO_FAILED);
    case SQLITE_TOOBIG:
      throw ERegStoreError(ERROR_INVALID_PARAMETER);
    default:
      throw ERegStoreError(ERROR_BADDB);
  }
}

TSqlStatement::TSqlStatement(sqlite3* db, const char* sql)
{
  const int rc = sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    CheckSqlite(rc);
    throw ERegStoreError(ERROR_BADDB);
  }
}

TSqlStatement::~TSqlStatement()
{
  sqlite3_finalize(FStmt);
}

TSqlStatement& TSqlStatement::Bind(int index, int64_t value)
{
  CheckSqlite(sqlite3_bind_int64(FStmt, index, value));
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int index, const QByteArray& blob)
{
  // An empty blob must stay a blob: a null pointer would bind SQL NULL.
  if (blob.isEmpty())
    CheckSqlite(sqlite3_bind_zeroblob(FStmt, index, 0));
  else
    CheckSqlite(sqlite3_bind_blob(FStmt, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
  return *this;
}

TSqlStatement& TSqlStatement::BindText(int index, const QByteArray& utf8)
{
  CheckSqlite(sqlite3_bind_text(FStmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
  return *this;
}

void TSqlStatement::Reset()
{
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

bool TSqlStatement::Step()
{
  const int rc = sqlite3_step(FStmt);
  CheckSqlite(rc);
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
  return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

QByteArray NameToBlob(const QString& name)
{
  QByteArray blob(name.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    blob[2 * i] = static_cast<char>(c >> 8);
    blob[2 * i + 1] = static_cast<char>(c & 0xFF);
  }
  return blob;
}

QString BlobToName(const QByteArray& blob)
{
  QString name(blob.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < name.size(); ++i)
    name[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(blob[2 * i]) << 8 | static_cast<uint8_t>(blob[2 * i + 1])));
  return name;
}

QByteArray NameKey(const QString& name)
{
  QString upper = name;
  for (QChar& c : upper)
    if (const char32_t u = QChar::toUpper(char32_t(c.unicode())); !c.isSurrogate() && u <= 0xFFFF)
      c = QChar(static_cast<char16_t>(u));
  return NameToBlob(upper);
}
