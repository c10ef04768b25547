#pragma once

#include "WinReg.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

// Throws the store's error with the code given for a failed SQLite call on the connection (null
// when there is none), SQLite's own message beside the code's text; writes it to the log first.
[[noreturn]] void ThrowSqliteError(sqlite3* db, int rc, LONG code, bool damaged = false);

// Turns the result of a SQLite call on the connection into the store's error (marked damaged for
// a damaged file or one that is not a database); returns for SQLITE_OK, SQLITE_ROW, SQLITE_DONE.
void CheckSqlite(sqlite3* db, int rc);

// A prepared statement that is finalised when it goes out of scope. Values reach SQL only
// through the Bind calls.
class TSqlStatement {
public:
  TSqlStatement(sqlite3* db, const char* sql);
  TSqlStatement(sqlite3* db, const QByteArray& sql) : TSqlStatement(db, sql.constData()) {}
  ~TSqlStatement();
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;

  TSqlStatement& Bind(int index, int64_t value);
  TSqlStatement& Bind(int index, const QByteArray& blob);
  TSqlStatement& BindText(int index, const QByteArray& utf8);
  // Makes the statement ready to run again, its parameters cleared.
  void Reset();
  // Runs one step; true when it produced a row.
  bool Step();
  void Run() { Step(); }

  int64_t Int(int column) const;
  QByteArray Blob(int column) const;

private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Names are stored as UTF-16 big-endian bytes, so that byte order sorts as code-unit order and
// every QString, unpaired surrogates included, survives unchanged.
QByteArray NameToBlob(const QString& name);
QString BlobToName(const QByteArray& blob);
// The case-insensitive form of a name: each UTF-16 unit upper-cased on its own, as Windows compares.
QByteArray NameKey(const QString& name);
