/*
 * Gives one object a root key, at most one open key, the access for new handles and the last
 * result, and works a registry-like store through them. Paths resolve against the open key or the
 * root, and the handle that results goes to the store functions. Typed writes become bytes and end
 * in one raw store step; typed reads start from one raw fetch step and then check the type. Moving
 * and deleting trees swap the open key for a while and put it back when the scope ends, so the
 * same relative methods also serve the deeper levels.
 */
#include "MyRegistry.h"

#include "RegApi.h"
#include "RegData.h"
#include "RegLocation.h"
#include "SqlStatement.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t QueryAndEnumerate = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// Runs its function when the scope ends, also when something raises.
template <class F>
struct TFinally {
  // What the function captures by reference must outlive the guard, so the guard is declared after
  // those variables. Several guards in one scope run in reverse order of declaration.
  F Func;
  ~TFinally() { Func(); }
};
template <class F>
TFinally(F) -> TFinally<F>;

// An empty path counts as relative and names the base key itself. Testing for it first also keeps
// key[0] from being read on an empty string.
bool PathIsRelative(const QString& key)
{
  return key.isEmpty() || key[0] != QLatin1Char('\\');
}

QString StripLeadingBackslash(const QString& key)
{
  return PathIsRelative(key) ? key : key.mid(1);
}

// The names along a key path; empty ones (a leading, trailing or doubled backslash) name nothing.
QStringList KeyNames(const QString& path)
{
  return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Whether the key named by inner is the key named by top or lies below it, comparing names
// without regard to case as the store does.
bool IsInTree(const QStringList& inner, const QStringList& top)
{
  // A path with fewer names than top cannot lie inside it, and this test keeps inner[i] in range
  // below. Whole names are compared, so A\BC is not inside A\B, while A\B itself and A\B\C are.
  if (inner.size() < top.size()) return false;
  for (qsizetype i = 0; i < top.size(); ++i)
    if (NameKey(inner[i]) != NameKey(top[i])) return false;
  return true;
}

QString FormatName(const char* format, const QString& name)
{
  return QString::fromLatin1(format).replace(QStringLiteral("%s"), name);
}

// The bits pass through a uint64_t, so T can be at most 8 bytes; zeroing bits first gives the
// bytes a smaller T leaves unused a defined value. The int32_t 258 is stored as 02 01 00 00.
template <class T>
void ToLittleEndian(T value, uint8_t* out)
{
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <class T>
T FromLittleEndian(const uint8_t* in)
{
  uint64_t bits = 0;
  // Each byte is widened before the shift, because shifting an int by up to 56 bits would be
  // undefined. The bytes 02 01 00 00 give 2 + 256 = 258.
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

}  // namespace

ERegistryException::ERegistryException(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

DWORD RegTypeOf(TRegDataType regData)
{
  switch (regData) {
    case rdString: return REG_SZ;
    case rdExpandString: return REG_EXPAND_SZ;
    case rdInteger: return REG_DWORD;
    case rdBinary: return REG_BINARY;
    case rdMultiString: return REG_MULTI_SZ;
    default: return REG_NONE;
  }
}

// Not an exact inverse of RegTypeOf: a type without a member here becomes rdUnknown and its number
// is lost. Copying and renaming therefore go through FetchRaw and StoreRaw.
TRegDataType DataTypeOf(DWORD regType)
{
  switch (regType) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    case REG_MULTI_SZ: return rdMultiString;
    default: return rdUnknown;
  }
}

QString BytesToHexText(const QByteArray& bytes)
{
  QString text;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += QLatin1Char(',');
    text += QStringLiteral("%1").arg(static_cast<uint8_t>(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

TMyRegistry::TMyRegistry()
{
  SetRootKey(HKEY_CURRENT_USER);
}

TMyRegistry::TMyRegistry(uint32_t aAccess) : TMyRegistry()
{
  FAccess = aAccess;
}

TMyRegistry::~TMyRegistry()
{
  CloseKey();
}

QString TMyRegistry::LastErrorMsg() const
{
  return FLastError == ERROR_SUCCESS ? QString() : WithStoreDetail(RegErrorMessage(FLastError), FLastErrorDetail);
}

void TMyRegistry::SetRootKey(HKEY value)
{
  if (value == FRootKey) return;
  // Only a root handle obtained by RegistryConnect belongs to this object and is closed here; the
  // flag is clear for the predefined roots.
  if (FCloseRootKey) {
    RegCloseKey(FRootKey);
    FCloseRootKey = false;
  }
  FRootKey = value;
  CloseKey();
}

QString TMyRegistry::RootKeyName() const
{
  return RootKeyFullName(FRootKey);
}

// The detail is fetched at once because the store keeps it only until this thread's next store
// call, and even RegCloseKey clears it. A result must therefore be recorded before the handle it
// came from is closed.
bool TMyRegistry::RecordResult(LONG result, bool fromStore)
{
  FLastError = result;
  FLastErrorDetail = result != ERROR_SUCCESS && fromStore ? RegLastErrorDetail() : QString();
  return result == ERROR_SUCCESS;
}

// With a key open, Sub is looked up below that key and \Sub below the root; with none open both
// start at the root.
HKEY TMyRegistry::ResolveBase(bool relative) const
{
  return (FCurrentKey != 0 && relative) ? FCurrentKey : FRootKey;
}

// Opens with the rights in FAccess and gives 0 on failure. The result is not recorded, so
// LastError keeps the code of an earlier operation. The caller owns the handle and must close it.
HKEY TMyRegistry::OpenHandle(QString key)
{
  const bool relative = PathIsRelative(key);
  HKEY handle = 0;
  if (RegOpenKeyExW(ResolveBase(relative), StripLeadingBackslash(key), 0, FAccess, &handle) != ERROR_SUCCESS) return 0;
  return handle;
}

void TMyRegistry::AdoptKey(HKEY key, const QString& path)
{
  CloseKey();
  FCurrentKey = key;
  FCurrentPath = path;
}

// Redirects the methods that work on the open key, without opening or closing anything.
// FCurrentPath stays as it was and does not describe the swapped-in key, so FullPath gives no
// valid answer until the old handle is back.
HKEY TMyRegistry::SwapCurrentKey(HKEY key)
{
  const HKEY old = FCurrentKey;
  FCurrentKey = key;
  return old;
}

QString TMyRegistry::FullPath(const QString& key) const
{
  const QString path = StripLeadingBackslash(key);
  return (FCurrentKey != 0 && PathIsRelative(key)) ? FCurrentPath + QLatin1Char('\\') + path : path;
}

bool TMyRegistry::OpenKey(const QString& key, bool canCreate)
{
  const bool relative = PathIsRelative(key);
  const QString path = StripLeadingBackslash(key);
  HKEY handle = 0;
  // An empty path names the base key, where there is nothing to create, so it is opened even when
  // canCreate is set.
  const LONG result = (canCreate && !path.isEmpty()) ? RegCreateKeyExW(ResolveBase(relative), path, 0, FAccess, &handle)
                                                     : RegOpenKeyExW(ResolveBase(relative), path, 0, FAccess, &handle);
  if (!RecordResult(result)) return false;
  // The new handle is in hand before the old key is closed: a relative path needs the old key as
  // its base, and a failed open leaves it current. FullPath is likewise evaluated before AdoptKey
  // clears the old path.
  AdoptKey(handle, FullPath(key));
  return true;
}

bool TMyRegistry::OpenKeyReadOnly(const QString& key)
{
  const bool relative = PathIsRelative(key);
  const QString path = StripLeadingBackslash(key);
  const uint32_t view = FAccess & KEY_WOW64_RES;
  // Tries narrower rights step by step and leaves the granted mask in FAccess, so later opens
  // through this object are limited to it as well. When all three tries fail, LastError holds the
  // result of the last one.
  for (const uint32_t mask : {KEY_READ, QueryAndEnumerate, KEY_QUERY_VALUE}) {
    HKEY handle = 0;
    if (RecordResult(RegOpenKeyExW(ResolveBase(relative), path, 0, mask | view, &handle))) {
      FAccess = mask | view;
      AdoptKey(handle, FullPath(key));
      return true;
    }
  }
  return false;
}

// The open key stays as it is. On a root that cannot be written, the store treats this as an open
// with full rights and refuses it, so this raises there even for a key that already exists.
bool TMyRegistry::CreateKey(const QString& key)
{
  HKEY handle = 0;
  if (!RecordResult(
          RegCreateKeyExW(ResolveBase(PathIsRelative(key)), StripLeadingBackslash(key), 0, KEY_ALL_ACCESS, &handle)))
    throw ERegistryException(WithStoreDetail(FormatName("Failed to create key %s", key), FLastErrorDetail));
  RegCloseKey(handle);
  return true;
}

void TMyRegistry::CloseKey()
{
  if (FCurrentKey == 0) return;
  if (!FLazyWrite) RegFlushKey(FCurrentKey);
  RegCloseKey(FCurrentKey);
  FCurrentKey = 0;
  FCurrentPath.clear();
}

bool TMyRegistry::KeyExists(const QString& key)
{
  // FAccess is lowered for the probe because OpenHandle asks for those rights: with write rights,
  // an existing key on a read-only root would look missing. The view bits are kept, and LastError
  // does not change.
  const uint32_t oldAccess = FAccess;
  TFinally restore{[&] { FAccess = oldAccess; }};
  FAccess = QueryAndEnumerate | (oldAccess & KEY_WOW64_RES);
  const HKEY handle = OpenHandle(key);
  if (handle) RegCloseKey(handle);
  return handle != 0;
}

bool TMyRegistry::DeleteKey(const QString& key)
{
  const bool relative = PathIsRelative(key);
  if (const HKEY handle = OpenHandle(key)) {
    // While the opened key stands in as the current one, GetKeyInfo counts its sub-keys and the
    // recursive call finds each name below it.
    const HKEY old = SwapCurrentKey(handle);
    TFinally restore{[&] {
      SwapCurrentKey(old);
      RegCloseKey(handle);
    }};
    TRegKeyInfo info;
    if (GetKeyInfo(info)) {
      // From the highest index down, so the lower indices stay valid while keys disappear.
      for (int32_t i = info.NumSubKeys - 1; i >= 0; --i) {
        QString name;
        if (RecordResult(RegEnumKeyExW(handle, static_cast<DWORD>(i), &name))) DeleteKey(name);
      }
    }
  }
  // The guard has put the old key back by now, so the path resolves as it did at the start. The
  // store refuses a key that still has children, so a sub-key that could not be removed makes this
  // fail too. A key that could not be opened gets its error code from this call.
  return RecordResult(RegDeleteKeyW(ResolveBase(relative), StripLeadingBackslash(key)));
}

bool TMyRegistry::GetKeyInfo(TRegKeyInfo& value)
{
  value = {};
  DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
  FILETIME lastWrite = 0;
  if (!RecordResult(
          RegQueryInfoKeyW(FCurrentKey, &subKeys, &maxSubKeyLen, &values, &maxValueNameLen, &maxValueLen, &lastWrite)))
    return false;
  value.NumSubKeys = static_cast<int32_t>(subKeys);
  value.MaxSubKeyLen = static_cast<int32_t>(maxSubKeyLen);
  value.NumValues = static_cast<int32_t>(values);
  value.MaxValueLen = static_cast<int32_t>(maxValueNameLen);
  value.MaxDataLen = static_cast<int32_t>(maxValueLen);
  value.FileTime = lastWrite;
  return true;
}

bool TMyRegistry::HasSubKeys()
{
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

// A name is added only when its enumeration succeeded: a key or value removed by another
// process meanwhile leaves no stale or empty entry behind.
void TMyRegistry::GetKeyNames(QStringList& strings)
{
  strings.clear();
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  for (int32_t i = 0; i < info.NumSubKeys; ++i) {
    QString name;
    if (RegEnumKeyExW(FCurrentKey, static_cast<DWORD>(i), &name) == ERROR_SUCCESS) strings << name;
  }
}

void TMyRegistry::GetValueNames(QStringList& strings)
{
  strings.clear();
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  for (int32_t i = 0; i < info.NumValues; ++i) {
    QString name;
    if (RegEnumValueW(FCurrentKey, static_cast<DWORD>(i), &name) == ERROR_SUCCESS) strings << name;
  }
}

// Copies first and deletes last, so an exception during the copy leaves the source whole, beside
// whatever part of the target was made. Both handles are opened with FAccess, which must allow
// reading the source and writing values and sub-keys in the target. A missing source or an
// existing target ends the call silently.
void TMyRegistry::MoveKey(const QString& oldName, const QString& newName, bool deleteOld)
{
  if (!KeyExists(oldName) || KeyExists(newName)) return;
  // A target inside the source's own tree would be copied into itself and then deleted with it.
  if (IsInTree(KeyNames(FullPath(newName)), KeyNames(FullPath(oldName)))) return;
  const HKEY src = OpenHandle(oldName);
  if (!src) return;
  TFinally closeSrc{[&] { RegCloseKey(src); }};
  CreateKey(newName);
  const HKEY dst = OpenHandle(newName);
  if (!dst) return;
  TFinally closeDst{[&] { RegCloseKey(dst); }};
  CopyAllValues(src, dst);
  CopySubKeys(src, dst);
  if (deleteOld) DeleteKey(oldName);
}

void TMyRegistry::CopyAllValues(HKEY src, HKEY dst)
{
  const HKEY old = SwapCurrentKey(src);
  TFinally restore{[&] { SwapCurrentKey(old); }};
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  CopyOneValue(src, dst, QString());
  for (int32_t i = 0; i < info.NumValues; ++i) {
    QString name;
    if (RecordResult(RegEnumValueW(src, static_cast<DWORD>(i), &name))) CopyOneValue(src, dst, name);
  }
}

void TMyRegistry::CopySubKeys(HKEY src, HKEY dst)
{
  const HKEY old = SwapCurrentKey(src);
  TFinally restore{[&] { SwapCurrentKey(old); }};
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  for (int32_t i = 0; i < info.NumSubKeys; ++i) {
    QString name;
    if (!RecordResult(RegEnumKeyExW(src, static_cast<DWORD>(i), &name))) continue;
    // The name is opened while src is current, then created and opened again while dst is current.
    // The guard puts src back at the end of each round, also on continue; otherwise the next name
    // would be looked up in the target.
    const HKEY s = OpenHandle(name);
    if (!s) continue;
    TFinally closeS{[&] { RegCloseKey(s); }};
    const HKEY previous = SwapCurrentKey(dst);
    TFinally restoreDst{[&] { SwapCurrentKey(previous); }};
    CreateKey(name);
    const HKEY d = OpenHandle(name);
    if (!d) continue;
    TFinally closeD{[&] { RegCloseKey(d); }};
    CopyAllValues(s, d);
    CopySubKeys(s, d);
  }
}

void TMyRegistry::CopyOneValue(HKEY src, HKEY dst, const QString& name)
{
  const HKEY old = SwapCurrentKey(src);
  TFinally restore{[&] { SwapCurrentKey(old); }};
  const int32_t size = GetDataSize(name);
  if (size <= 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  DWORD regType = REG_NONE;
  // The size came from an earlier transaction. If the value has shrunk since, stored is the
  // smaller count and only that much is written; if it has grown, FetchRaw raises.
  const int32_t stored = FetchRaw(name, buffer.data(), size, regType);
  SwapCurrentKey(dst);
  StoreRaw(name, buffer.data(), regType, stored);
}

bool TMyRegistry::ValueExists(const QString& name)
{
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

bool TMyRegistry::DeleteValue(const QString& name)
{
  return RecordResult(RegDeleteValueW(FCurrentKey, name));
}

void TMyRegistry::RenameValue(const QString& oldName, const QString& newName)
{
  if (ValueExists(newName)) return;
  const int32_t size = GetDataSize(oldName);
  if (size <= 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  DWORD regType = REG_NONE;
  const int32_t stored = FetchRaw(oldName, buffer.data(), size, regType);
  // Written before the old one goes, so a failed write loses nothing.
  StoreRaw(newName, buffer.data(), regType, stored);
  DeleteValue(oldName);
}

bool TMyRegistry::GetDataInfo(const QString& valueName, TRegDataInfo& value)
{
  value = {};
  DWORD regType = REG_NONE;
  DWORD size = 0;
  const bool ok = RecordResult(RegQueryValueExW(FCurrentKey, valueName, &regType, nullptr, &size));
  value.RegData = DataTypeOf(regType);
  value.DataSize = static_cast<int32_t>(size);
  return ok;
}

// Answers -1 for a missing value and 0 for an empty one; callers that test for <= 0 treat both
// alike.
int32_t TMyRegistry::GetDataSize(const QString& valueName)
{
  TRegDataInfo info;
  return GetDataInfo(valueName, info) ? info.DataSize : -1;
}

TRegDataType TMyRegistry::GetDataType(const QString& valueName)
{
  TRegDataInfo info;
  return GetDataInfo(valueName, info) ? info.RegData : rdUnknown;
}

QString TMyRegistry::GetDataAsString(const QString& valueName, bool prefixType)
{
  TRegDataInfo info;
  if (!GetDataInfo(valueName, info) || info.DataSize <= 0) return {};
  switch (info.RegData) {
    case rdString:
    case rdExpandString:
    case rdMultiString: return ReadString(valueName);
    case rdInteger: {
      const int32_t value = ReadInteger(valueName);
      if (!prefixType) return QString::number(value);
      // The cast to unsigned shows the 32-bit pattern: -1 gives dword:FFFFFFFF and 255 gives
      // dword:000000FF. Only the digits are put in upper case, not the prefix.
      return QStringLiteral("dword:") +
             QStringLiteral("%1").arg(static_cast<uint32_t>(value), 8, 16, QLatin1Char('0')).toUpper();
    }
    default: {
      QByteArray bytes(info.DataSize, '\0');
      // Cut to the count really read, since the value may have shrunk or vanished after
      // GetDataInfo. Types without a member of their own also land here and show as hexadecimal
      // bytes.
      bytes.resize(ReadBinaryData(valueName, bytes.data(), info.DataSize));
      return prefixType ? QStringLiteral("hex:") + BytesToHexText(bytes) : BytesToHexText(bytes);
    }
  }
}

void TMyRegistry::StoreRaw(const QString& name, const void* data, DWORD regType, int32_t size)
{
  // A negative size is refused here, without a store call whose failure SQLite could explain.
  const LONG result = size < 0 ? ERROR_INVALID_PARAMETER
                               : RegSetValueExW(FCurrentKey, name, regType, static_cast<const uint8_t*>(data),
                                                static_cast<DWORD>(size));
  if (!RecordResult(result, size >= 0))
    throw ERegistryException(WithStoreDetail(FormatName("Failed to set data for '%s'", name), FLastErrorDetail));
}

void TMyRegistry::StoreValue(const QString& name, const void* data, TRegDataType regData, int32_t size)
{
  StoreRaw(name, data, RegTypeOf(regData), size);
}

int32_t TMyRegistry::FetchRaw(const QString& name, void* buffer, int32_t size, DWORD& regType)
{
  regType = REG_NONE;
  // A negative size must not reach the unsigned count: -1 would become 4294967295 and announce a
  // buffer of that length. With 0, data of any greater length fails as ERROR_MORE_DATA and raises.
  DWORD stored = static_cast<DWORD>(std::max(size, 0));
  if (!RecordResult(RegQueryValueExW(FCurrentKey, name, &regType, static_cast<uint8_t*>(buffer), &stored)))
    throw ERegistryException(WithStoreDetail(FormatName("Failed to get data for '%s'", name), FLastErrorDetail));
  return static_cast<int32_t>(stored);
}

int32_t TMyRegistry::FetchValue(const QString& name, void* buffer, int32_t size, TRegDataType& regData)
{
  DWORD regType = REG_NONE;
  const int32_t stored = FetchRaw(name, buffer, size, regType);
  regData = DataTypeOf(regType);
  return stored;
}

void TMyRegistry::RaiseBadType(const QString& name) const
{
  throw ERegistryException(FormatName("Invalid data type for '%s'", name));
}

void TMyRegistry::WriteString(const QString& name, const QString& value)
{
  const QByteArray data = StringToRegData(value);
  StoreValue(name, data.constData(), rdString, static_cast<int32_t>(data.size()));
}

void TMyRegistry::WriteExpandString(const QString& name, const QString& value)
{
  const QByteArray data = StringToRegData(value);
  StoreValue(name, data.constData(), rdExpandString, static_cast<int32_t>(data.size()));
}

void TMyRegistry::WriteMultiString(const QString& name, const QString& value)
{
  const QByteArray data = StringToRegData(value);
  StoreValue(name, data.constData(), rdMultiString, static_cast<int32_t>(data.size()));
}

void TMyRegistry::WriteInteger(const QString& name, int32_t value)
{
  uint8_t data[4];
  ToLittleEndian(value, data);
  StoreValue(name, data, rdInteger, 4);
}

void TMyRegistry::WriteBool(const QString& name, bool value)
{
  WriteInteger(name, value ? 1 : 0);
}

// The eight bytes are stored as plain binary data, so nothing in the store tells a float from a
// currency amount; the reader has to know which one was written.
void TMyRegistry::WriteFloat(const QString& name, double value)
{
  uint8_t data[8];
  ToLittleEndian(value, data);
  StoreValue(name, data, rdBinary, 8);
}

void TMyRegistry::WriteCurrency(const QString& name, TCurrency value)
{
  uint8_t data[8];
  ToLittleEndian(value, data);
  StoreValue(name, data, rdBinary, 8);
}

void TMyRegistry::WriteDateTime(const QString& name, TDateTime value)
{
  WriteFloat(name, value);
}

void TMyRegistry::WriteDate(const QString& name, TDateTime value)
{
  WriteDateTime(name, value);
}

void TMyRegistry::WriteTime(const QString& name, TDateTime value)
{
  WriteDateTime(name, value);
}

void TMyRegistry::WriteBinaryData(const QString& name, const void* buffer, int32_t bufSize)
{
  StoreValue(name, buffer, rdBinary, bufSize);
}

QString TMyRegistry::ReadString(const QString& name)
{
  const int32_t size = GetDataSize(name);
  if (size <= 0) return {};
  const int32_t chars = size / 2;
  // Two bytes make one UTF-16 unit: 10 stored bytes are 5 units in a 12-byte buffer, of which 10
  // are offered to the read.
  std::vector<uint8_t> buffer(static_cast<size_t>(chars) * 2 + 2);
  TRegDataType regData = rdUnknown;
  const int32_t stored = FetchValue(name, buffer.data(), chars * 2, regData);
  if (regData != rdString && regData != rdExpandString && regData != rdMultiString) RaiseBadType(name);
  return RegDataToString(QByteArray(reinterpret_cast<const char*>(buffer.data()), stored));
}

int32_t TMyRegistry::ReadInteger(const QString& name)
{
  // Zeroed because a shorter stored value fills only the first bytes: a stored 05 00 reads as 5. A
  // missing value raises here, unlike in ReadString.
  uint8_t data[4] = {};
  TRegDataType regData = rdUnknown;
  FetchValue(name, data, 4, regData);
  if (regData != rdInteger) RaiseBadType(name);
  return FromLittleEndian<int32_t>(data);
}

bool TMyRegistry::ReadBool(const QString& name)
{
  return ReadInteger(name) != 0;
}

// The buffer must hold 8 bytes. Shorter data raises the type error and longer data already fails
// in FetchValue, so the callers do not decode a partly filled buffer.
void TMyRegistry::ReadEightBytes(const QString& name, void* buffer)
{
  TRegDataType regData = rdUnknown;
  const int32_t stored = FetchValue(name, buffer, 8, regData);
  if (regData != rdBinary || stored != 8) RaiseBadType(name);
}

double TMyRegistry::ReadFloat(const QString& name)
{
  uint8_t data[8];
  ReadEightBytes(name, data);
  return FromLittleEndian<double>(data);
}

TCurrency TMyRegistry::ReadCurrency(const QString& name)
{
  uint8_t data[8];
  ReadEightBytes(name, data);
  return FromLittleEndian<int64_t>(data);
}

TDateTime TMyRegistry::ReadDateTime(const QString& name)
{
  return ReadFloat(name);
}

TDateTime TMyRegistry::ReadDate(const QString& name)
{
  return ReadDateTime(name);
}

TDateTime TMyRegistry::ReadTime(const QString& name)
{
  return ReadDateTime(name);
}

int32_t TMyRegistry::ReadBinaryData(const QString& name, void* buffer, int32_t bufSize)
{
  TRegDataInfo info;
  if (!GetDataInfo(name, info)) return 0;
  // rdUnknown is let through so that types without a member can still be read as bytes. Data that
  // is too long, such as 12 bytes for a bufSize of 8, raises the type error before anything is
  // copied, and so does a negative bufSize.
  if ((info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize > bufSize) RaiseBadType(name);
  TRegDataType regData = rdUnknown;
  return FetchValue(name, buffer, bufSize, regData);
}

bool TMyRegistry::RegistryConnect(const QString& uncName)
{
  HKEY root = 0;
  if (!RecordResult(RegConnectRegistryW(uncName, FRootKey, &root))) return false;
  SetRootKey(root);
  FCloseRootKey = true;
  return true;
}

bool TMyRegistry::LoadKey(const QString& key, const QString& fileName)
{
  return RecordResult(RegLoadKeyW(FRootKey, StripLeadingBackslash(key), fileName));
}

bool TMyRegistry::UnLoadKey(const QString& key)
{
  return RecordResult(RegUnLoadKeyW(FRootKey, StripLeadingBackslash(key)));
}

bool TMyRegistry::ReplaceKey(const QString& key, const QString& fileName, const QString& backUpFileName)
{
  return RecordResult(
      RegReplaceKeyW(ResolveBase(PathIsRelative(key)), StripLeadingBackslash(key), fileName, backUpFileName));
}

bool TMyRegistry::RestoreKey(const QString& key, const QString& fileName)
{
  // The key must already exist, and FAccess must include the rights to set values and create
  // sub-keys, which the store checks on this handle.
  const HKEY handle = OpenHandle(key);
  if (!handle) return false;
  const bool restored = RecordResult(RegRestoreKeyW(handle, fileName, 0));
  RegCloseKey(handle);
  return restored;
}

bool TMyRegistry::SaveKey(const QString& key, const QString& fileName)
{
  const HKEY handle = OpenHandle(key);
  if (!handle) return false;
  const bool saved = RecordResult(RegSaveKeyW(handle, fileName));
  RegCloseKey(handle);
  return saved;
}
