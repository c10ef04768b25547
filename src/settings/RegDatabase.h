#pragma once

#include "RegStoreError.h"
#include "WinReg.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
class TSqlStatement;
class QTemporaryDir;

struct TSqliteCloser {
  void operator()(sqlite3* db) const;
};

struct TRegValue {
  QString Name;
  DWORD Type = REG_NONE;
  QByteArray Data;
};

struct TRegChild {
  int64_t Id = 0;
  QString Name;
  FILETIME LastWrite = 0;
};

struct TRegKeyStats {
  DWORD SubKeys = 0;
  DWORD MaxSubKeyLen = 0;  // characters
  DWORD Values = 0;
  DWORD MaxValueNameLen = 0;  // characters
  DWORD MaxValueLen = 0;      // bytes
  FILETIME LastWrite = 0;
};

enum TRegMode { rm_Read, rm_Write };

// Every key's row id in its root's file; the root key itself is row 1 and always exists.
constexpr int64_t RootKeyId = 1;

// One root key's tables, inside the connection of a TRegTransaction. Errors throw ERegStoreError.
class TRegDatabase {
public:
  TRegDatabase(sqlite3* db, HKEY root, QByteArray schema);
  ~TRegDatabase();
  TRegDatabase(TRegDatabase&&) noexcept;
  TRegDatabase& operator=(TRegDatabase&&) = delete;

  HKEY Root() const { return FRoot; }
  const QByteArray& Schema() const { return FSchema; }

  bool KeyExists(int64_t id);
  // The sub-key of that name (case-insensitive), or 0.
  int64_t FindChild(int64_t parent, const QString& name);
  int64_t CreateChild(int64_t parent, const QString& name);
  // Sub-key number index in name order, or 0 when there are fewer.
  int64_t ChildAt(int64_t parent, DWORD index, QString* name = nullptr, FILETIME* lastWrite = nullptr);
  // Every sub-key in name order, read with one query.
  std::vector<TRegChild> Children(int64_t parent);
  bool HasChildren(int64_t id);
  // Removes the key, its values and its whole tree below.
  void DeleteTree(int64_t id);
  // Removes every value and sub-key of the key but keeps the key.
  void ClearKey(int64_t id);
  // The key's path below the root with its names as stored; empty for the root.
  QString KeyPath(int64_t id);

  std::optional<TRegValue> FindValue(int64_t key, const QString& name);
  // Value number index in creation order.
  std::optional<TRegValue> ValueAt(int64_t key, DWORD index);
  // Every value in creation order, read with one query.
  std::vector<TRegValue> Values(int64_t key);
  // Creates or replaces; a replaced value keeps its place in the order and its name's case.
  void SetValue(int64_t key, const QString& name, DWORD type, const QByteArray& data);
  bool DeleteValue(int64_t key, const QString& name);

  TRegKeyStats Stats(int64_t key);

  bool HasSchema();
  void CreateSchema();

private:
  // The statement with each "$." naming this root's schema.
  QByteArray Sql(const char* text) const;

  // A statement that runs once per key or value (an import runs it a million times), prepared
  // once per transaction and reset when the use ends.
  class TUse {
  public:
    explicit TUse(TSqlStatement& statement) : FStatement(statement) {}
    ~TUse();
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    TSqlStatement* operator->() const { return &FStatement; }

  private:
    TSqlStatement& FStatement;
  };
  TUse Use(const char* text);
  void Touch(int64_t id);

  sqlite3* FDb;
  HKEY FRoot;
  QByteArray FSchema;
  std::unordered_map<const char*, std::unique_ptr<TSqlStatement>> FPrepared;  // by the text's address
};

// One transaction on the files of one or more root keys, over one connection; rolled back
// unless committed. A read sees a missing file, a file that is not one of ours, or a damaged one
// as an empty root. A write opens (creating folders and files when needed) under an immediate
// lock on every file it names, waiting out other writers; several roots are written as one
// transaction over attached files, so they commit together or not at all.
class TRegTransaction {
public:
  TRegTransaction(HKEY root, TRegMode mode, bool forceEmpty = false);
  // A write on several roots at once.
  explicit TRegTransaction(const std::vector<HKEY>& roots);
  ~TRegTransaction();
  TRegTransaction(const TRegTransaction&) = delete;
  TRegTransaction& operator=(const TRegTransaction&) = delete;

  // The tables of one of the transaction's roots (the first when root is 0).
  TRegDatabase& Db(HKEY root = 0);
  void Commit();

private:
  void Open(const QString& path, int flags);
  void OpenEmpty(HKEY root);
  // Opens the file and begins a read; false when it is not one of ours.
  bool BeginRead(HKEY root, const QString& path, bool writable);
  // Copies the file and its left-over journal into FCopy; false when there is no such journal or
  // a live writer holds it.
  bool HotJournalCopy(const QString& path);
  void Exec(const QByteArray& sql);
  void OpenForWrite(const std::vector<HKEY>& roots);

  std::unique_ptr<QTemporaryDir> FCopy;  // declared first: it outlives the connection on it
  std::unique_ptr<sqlite3, TSqliteCloser> FConn;
  std::vector<TRegDatabase> FRoots;
  TRegMode FMode;
  bool FInTransaction = false;
};

// Throws ERegStoreError unless the text is a valid single key name or value name.
void CheckKeyName(const QString& name);
void CheckValueName(const QString& name);
// The current time as a FILETIME.
FILETIME FileTimeNow();

// Whether the root's file opens, passes SQLite's quick check and holds a sound key tree (every
// key reachable from the root key, the root key without a parent).
bool RootFileHealthy(const QString& path);

// Moves a damaged root file (and its journal) aside under a time-stamped name, re-checking
// under a lock that another process has not already done so; says so on standard error.
void MoveCorruptFileAside(HKEY root);
