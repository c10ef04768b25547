#pragma once

#include "settings/RegDatabase.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct sqlite3;
class ERegStoreError;

// One connection to a history file, closed when the object goes. The file is in WAL mode, so
// readers never wait for the writers of other running copies, and writers wait for each other up
// to the busy time-out. SQLite's failures arrive as ERegStoreError through CheckSqlite.
class THistoryDb {
public:
  enum TOpenMode { om_Create, om_Existing };

  // Opens (om_Create: creating the file, its folder and its tables as needed) the history file.
  // Throws ERegStoreError when it cannot be opened or is not a history file.
  THistoryDb(const QString& path, TOpenMode mode, int busyTimeoutMs = DefaultBusyTimeoutMs);

  sqlite3* Handle() const { return FConn.get(); }
  const QString& Path() const { return FPath; }

  // Runs statements that take no values (fixed text only).
  void Exec(const char* sql);

  // From now on a statement under way ends early, with an ERegStoreError, once stop answers true:
  // SQLite asks it every few thousand steps, on the statement's thread. For a long read whose
  // outcome is no longer wanted.
  void StopWhen(std::function<bool()> stop);

  // Another copy may hold the write lock for one batch; this is not worth an error.
  static constexpr int DefaultBusyTimeoutMs = 5000;

private:
  void Prepare(TOpenMode mode);
  // Makes the tables of a new file, or brings an older file's up to this version.
  void CreateSchema();
  // The file's schema version (user_version); hasTables tells whether it has its tables.
  int SchemaVersionOfFile(bool& hasTables);

  QString FPath;
  std::unique_ptr<sqlite3, TSqliteCloser> FConn;
  // On the heap, where SQLite's handler finds it after the object has moved.
  std::unique_ptr<std::function<bool()>> FStop;
};

// A write transaction (BEGIN IMMEDIATE, so the lock is taken at once and a busy writer is waited
// for at the start, not half way); rolled back when it goes out of scope uncommitted.
class THistoryTransaction {
public:
  explicit THistoryTransaction(THistoryDb& db);
  ~THistoryTransaction();
  THistoryTransaction(const THistoryTransaction&) = delete;
  THistoryTransaction& operator=(const THistoryTransaction&) = delete;
  void Commit();

private:
  THistoryDb& FDb;
  bool FOpen = true;
};

// Runs read so that it sees one state of the file, whatever writers do meanwhile: in a read
// transaction of its own, or in the caller's where one is open.
void InOneRead(THistoryDb& db, const std::function<void()>& read);

// The text of a store error for the user: what SQLite said, or the code's text.
QString HistoryErrorText(const ERegStoreError& error);

// Moves a damaged history file aside as FILE.corrupt-DATE-TIME (with its WAL and shared-memory
// files), so that the next start begins a new one. Returns the new name, or empty when the file
// could not be moved (the reason is written to the log). Several copies may find the damage at
// once: a lock on the folder lets only the first move it. With damagedInode (the damaged file's
// inode) a file found at path that is another one is left alone, and alreadyGone is set: another
// copy moved the damaged file first.
QString MoveHistoryFileAside(const QString& path, uint64_t damagedInode = 0, bool* alreadyGone = nullptr);
