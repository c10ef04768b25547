#pragma once

#include "WinReg.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

struct TSqliteCloser {
  void operator()(sqlite3* db) const;
};

// A failed store operation, with the Windows result code to report for it.
struct ERegStoreError {
  LONG Code;
};

// The root key's file is damaged or is not a database.
struct ERegCorrupt {};

struct TRegValue {
  QString Name;
  DWORD Type = REG_NONE;
  QByteArray Data;
};

struct TRegKeyStats {
  DWORD SubKeys = 0;
  DWORD MaxSubKeyLen = 0;     // characters
  DWORD Values = 0;
  DWORD MaxValueNameLen = 0;  // characters
  DWORD MaxValueLen = 0;      // bytes
  FILETIME LastWrite = 0;
};

enum TRegMode { rm_Read, rm_Write };

// Every key's row id in its root's file; the root key itself is row 1 and always exists.
constexpr int64_t RootKeyId = 1;

// One transaction on one root key's database file. A read sees a missing file, a file that is
// not one of ours, or a damaged one as an empty root. A write opens (creating folder and file
// when needed) under an immediate lock, waiting out other writers, and is undone unless
// committed. Errors throw ERegStoreError, or ERegCorrupt when a write meets a damaged file.
class TRegDatabase {
public:
  TRegDatabase(HKEY root, TRegMode mode, bool forceEmpty = false);
  ~TRegDatabase();
  TRegDatabase(const TRegDatabase&) = delete;
  TRegDatabase& operator=(const TRegDatabase&) = delete;

  void Commit();

  bool KeyExists(int64_t id);
  // The sub-key of that name (case-insensitive), or 0.
  int64_t FindChild(int64_t parent, const QString& name);
  int64_t CreateChild(int64_t parent, const QString& name);
  // Sub-key number index in name order, or 0 when there are fewer.
  int64_t ChildAt(int64_t parent, DWORD index, QString* name = nullptr, FILETIME* lastWrite = nullptr);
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
  // Creates or replaces; a replaced value keeps its place in the order and its name's case.
  void SetValue(int64_t key, const QString& name, DWORD type, const QByteArray& data);
  bool DeleteValue(int64_t key, const QString& name);

  TRegKeyStats Stats(int64_t key);

private:
  void Open(const QString& path, int flags);
  void OpenEmpty();
  void Exec(const char* sql);
  void CreateSchema();
  bool HasSchema();
  void Touch(int64_t id);

  std::unique_ptr<sqlite3, TSqliteCloser> FDb;
  HKEY FRoot;
  TRegMode FMode;
  bool FInTransaction = false;
};

// Throws ERegStoreError unless the text is a valid single key name or value name.
void CheckKeyName(const QString& name);
void CheckValueName(const QString& name);
// The current time as a FILETIME.
FILETIME FileTimeNow();

// Moves a damaged root file (and its journal) aside under a time-stamped name, re-checking
// under a lock that another process has not already done so; says so on standard error.
void MoveCorruptFileAside(HKEY root);
