#pragma once

#include "WinReg.h"

#include "support/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

// The registry class's error for failed value operations (and for CreateKey).
class ERegistryException : public std::runtime_error {
public:
  explicit ERegistryException(const QString& message);
  QString Message() const { return FMessage; }

private:
  QString FMessage;
};

enum TRegDataType : uint8_t { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

// The value type written for a data type, and the data type a stored value type reads as.
DWORD RegTypeOf(TRegDataType regData);
TRegDataType DataTypeOf(DWORD regType);

// Each byte as two upper-case hexadecimal digits, separated by commas: 0A,FF,10.
QString BytesToHexText(const QByteArray& bytes);

struct TRegKeyInfo {
  int32_t NumSubKeys = 0;
  int32_t MaxSubKeyLen = 0;  // characters
  int32_t NumValues = 0;
  int32_t MaxValueLen = 0;  // characters of the longest value name
  int32_t MaxDataLen = 0;   // bytes
  FILETIME FileTime = 0;
};

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int32_t DataSize = 0;
};

// A currency amount as its count of ten-thousandths (1.5 is 15000).
using TCurrency = int64_t;

// One root key and at most one open (current) key. Paths with a leading backslash start at the
// root; others start at the current key when one is open. Key operations answer with a Boolean
// and leave the store's result code in LastError; value operations raise ERegistryException,
// whose text carries what SQLite said about a failure that was SQLite's.
// Not to be shared between threads.
class TMyRegistry {
public:
  TMyRegistry();
  explicit TMyRegistry(uint32_t aAccess);
  ~TMyRegistry();
  TMyRegistry(const TMyRegistry&) = delete;
  TMyRegistry& operator=(const TMyRegistry&) = delete;

  HKEY CurrentKey() const { return FCurrentKey; }
  QString CurrentPath() const { return FCurrentPath; }
  bool LazyWrite() const { return FLazyWrite; }
  void SetLazyWrite(bool value) { FLazyWrite = value; }
  int32_t LastError() const { return FLastError; }
  // The text of LastError, with what SQLite said beside it when the failure was SQLite's.
  QString LastErrorMsg() const;
  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY value);
  QString RootKeyName() const;
  uint32_t Access() const { return FAccess; }
  // An open key keeps the access it was opened with.
  void SetAccess(uint32_t value) { FAccess = value; }

  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key);
  // Creates the key with all access whatever Access holds, and closes it again; raises on failure.
  bool CreateKey(const QString& key);
  void CloseKey();
  bool KeyExists(const QString& key);
  // Removes the key with its whole tree.
  bool DeleteKey(const QString& key);
  bool HasSubKeys();
  bool GetKeyInfo(TRegKeyInfo& value);
  void GetKeyNames(QStringList& strings);
  void GetValueNames(QStringList& strings);
  // Copies the tree of OldName to a NewName that does not exist yet (values of size 0 are not
  // copied), then removes OldName when deleteOld is set.
  void MoveKey(const QString& oldName, const QString& newName, bool deleteOld);

  bool ValueExists(const QString& name);
  bool DeleteValue(const QString& name);
  void RenameValue(const QString& oldName, const QString& newName);
  bool GetDataInfo(const QString& valueName, TRegDataInfo& value);
  int32_t GetDataSize(const QString& valueName);
  TRegDataType GetDataType(const QString& valueName);
  QString GetDataAsString(const QString& valueName, bool prefixType = false);

  void WriteString(const QString& name, const QString& value);
  void WriteExpandString(const QString& name, const QString& value);
  // Value is stored as given plus one NUL: separators and the closing extra NUL are the caller's.
  void WriteMultiString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, int32_t value);
  void WriteBool(const QString& name, bool value);
  void WriteFloat(const QString& name, double value);
  void WriteCurrency(const QString& name, TCurrency value);
  void WriteDateTime(const QString& name, TDateTime value);
  void WriteDate(const QString& name, TDateTime value);
  void WriteTime(const QString& name, TDateTime value);
  void WriteBinaryData(const QString& name, const void* buffer, int32_t bufSize);

  // A missing or empty value reads as the empty string without raising.
  QString ReadString(const QString& name);
  int32_t ReadInteger(const QString& name);
  bool ReadBool(const QString& name);
  double ReadFloat(const QString& name);
  TCurrency ReadCurrency(const QString& name);
  TDateTime ReadDateTime(const QString& name);
  TDateTime ReadDate(const QString& name);
  TDateTime ReadTime(const QString& name);
  // 0 for a missing value; raises when the stored data is larger than bufSize.
  int32_t ReadBinaryData(const QString& name, void* buffer, int32_t bufSize);

  bool RegistryConnect(const QString& uncName);
  bool LoadKey(const QString& key, const QString& fileName);
  bool UnLoadKey(const QString& key);
  bool RestoreKey(const QString& key, const QString& fileName);
  bool ReplaceKey(const QString& key, const QString& fileName, const QString& backUpFileName);
  bool SaveKey(const QString& key, const QString& fileName);

private:
  // Keeps the result for LastError, and for a failure of a store call (fromStore) what SQLite
  // said about it, to go beside the error's text.
  bool RecordResult(LONG result, bool fromStore = true);
  HKEY ResolveBase(bool relative) const;
  HKEY OpenHandle(QString key);
  void AdoptKey(HKEY key, const QString& path);
  HKEY SwapCurrentKey(HKEY key);
  void StoreValue(const QString& name, const void* data, TRegDataType regData, int32_t size);
  int32_t FetchValue(const QString& name, void* buffer, int32_t size, TRegDataType& regData);
  // The stored value type itself, so that copies keep types the enumeration has no member for.
  void StoreRaw(const QString& name, const void* data, DWORD regType, int32_t size);
  int32_t FetchRaw(const QString& name, void* buffer, int32_t size, DWORD& regType);
  [[noreturn]] void RaiseBadType(const QString& name) const;
  void ReadEightBytes(const QString& name, void* buffer);
  QString FullPath(const QString& key) const;
  void CopyAllValues(HKEY src, HKEY dst);
  void CopySubKeys(HKEY src, HKEY dst);
  void CopyOneValue(HKEY src, HKEY dst, const QString& name);

  HKEY FCurrentKey = 0;
  HKEY FRootKey = 0;
  bool FLazyWrite = true;
  QString FCurrentPath;
  bool FCloseRootKey = false;
  uint32_t FAccess = KEY_ALL_ACCESS;
  int32_t FLastError = ERROR_SUCCESS;
  QString FLastErrorDetail;
};
