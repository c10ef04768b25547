/*
 * Offers registry-style calls on top of database files, one store for each supported root. A call
 * turns its handle into a root and a key id, splits the path into names, checks rights and then
 * runs its work as a transaction that is committed only on success. Handles live in one table
 * shared by the threads under a lock, while the detail of the last failure belongs to the calling
 * thread. Export, import, save and restore pass keys as sections of a registry file, and a sink
 * applies these to the tables.
 */
#include "RegApi.h"

#include "RegDatabase.h"
#include "RegLocation.h"
#include "RegNames.h"
#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

// Asking for one of these rights makes an open fail on a root that cannot be written, even if the
// caller then only reads.
constexpr REGSAM WriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

struct TKeyHandle {
  HKEY Root = 0;
  // The key's row in the current file. RunStore replaces it when the file had to be started
  // afresh, because ids from the old file mean nothing there.
  int64_t KeyId = 0;
  REGSAM Access = 0;
  HKEY Self = 0;      // 0 for a predefined root
  QStringList Names;  // the key's path below the root, to find it again in a fresh file
};

// What SQLite said about the failure of this thread's last public call, empty when that call did
// not fail in SQLite: each public call clears it first, and RunStore keeps the message of the
// store error it ends on.
thread_local QString LastErrorDetail;

// Guards Handles and NextHandle. It is held only for short table accesses, and LookupHandle copies
// the entry out, so other threads can use or close handles while a transaction runs.
std::mutex HandlesLock;
std::map<HKEY, TKeyHandle> Handles;
HKEY NextHandle = 0x1000;

HKEY NewHandle(const TKeyHandle& base, const QStringList& parts, int64_t keyId, REGSAM access)
{
  std::lock_guard lock(HandlesLock);
  const HKEY h = NextHandle;
  NextHandle += 4;
  // The names are counted from the root, not from the base key: a base at Software with the parts
  // A and B gives Software, A, B. RunStore can then rebuild the key without the base handle.
  Handles[h] = {base.Root, keyId, access, h, base.Names + parts};
  return h;
}

// The predefined roots are handles with every right on their key; the file's own
// permissions still decide what can be written.
LONG LookupHandle(HKEY key, TKeyHandle& handle)
{
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA) {
    if (!RootHasStore(key)) return ERROR_NOT_SUPPORTED;
    handle = {key, RootKeyId, KEY_ALL_ACCESS, 0, {}};
    return ERROR_SUCCESS;
  }
  std::lock_guard lock(HandlesLock);
  const auto it = Handles.find(key);
  if (it == Handles.end()) return ERROR_INVALID_HANDLE;
  handle = it->second;
  return ERROR_SUCCESS;
}

// Generic rights are turned into the specific ones and then masked away, so GENERIC_READ ends as
// KEY_READ alone. MAXIMUM_ALLOWED depends on whether the root can be written now. Other unknown
// bits are dropped without an error.
REGSAM NormalizeAccess(REGSAM sam, HKEY root)
{
  if (sam & GENERIC_READ) sam |= KEY_READ;
  if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
  if (sam & GENERIC_ALL) sam |= KEY_ALL_ACCESS;
  if (sam & MAXIMUM_ALLOWED) sam |= RootWritable(root) ? KEY_ALL_ACCESS : KEY_READ;
  return sam & (KEY_ALL_ACCESS | KEY_WOW64_RES);
}

// Splits a sub-key path into names. One trailing backslash is allowed; an empty name anywhere
// else (a leading or doubled backslash), an over-long name or an over-deep path is not.
LONG SplitPath(QString path, QStringList& parts)
{
  parts.clear();
  // The trailing backslash goes before the test for empty, so both an empty path and a single
  // backslash give no names and mean the base key itself.
  if (path.endsWith(QLatin1Char('\\'))) path.chop(1);
  if (path.isEmpty()) return ERROR_SUCCESS;
  parts = path.split(QLatin1Char('\\'));
  if (parts.size() > MaxKeyDepth) return ERROR_INVALID_PARAMETER;
  try {
    for (const QString& part : parts) CheckKeyName(part);
  } catch (const ERegStoreError& e) {
    return e.Code();
  }
  return ERROR_SUCCESS;
}

// Declared ahead because RunStore needs it to rebuild a handle's key; the default argument may
// stand only here.
int64_t CreatePath(TRegDatabase& db, int64_t base, const QStringList& parts, bool* created = nullptr);

// Runs one transaction on the files of the roots. A write that meets a damaged file moves it
// aside and runs again on a fresh one, where the key of the handle it works on (if any) is made
// again from its path; a read that meets one sees an empty root.
template <class F>
LONG RunStore(const std::vector<HKEY>& roots, TRegMode mode, F&& op, TKeyHandle* handle = nullptr)
{
  for (const HKEY root : roots)
    if (!RootHasStore(root)) return ERROR_NOT_SUPPORTED;
  bool fresh = false;
  // Makes two attempts at most, the second only after damage. The operation can therefore run
  // twice, so it must set its results from scratch and not add to what a first run left.
  for (int attempt = 0;; ++attempt) {
    try {
      TRegTransaction tx = mode == rm_Write ? TRegTransaction(roots)
                                            : TRegTransaction(roots.front(), rm_Read, attempt > 0);
      // A predefined root keeps its fixed id and needs no rebuilding. Another thread may have
      // closed the handle meanwhile, so the shared entry is updated only if it is still there; the
      // caller's own copy is updated in either case.
      if (fresh && handle && handle->KeyId != RootKeyId) {
        handle->KeyId = CreatePath(tx.Db(handle->Root), RootKeyId, handle->Names);
        std::lock_guard lock(HandlesLock);
        if (const auto it = Handles.find(handle->Self); it != Handles.end()) it->second.KeyId = handle->KeyId;
      }
      const LONG result = op(tx);
      // Any other result leaves without Commit, so an operation can give up halfway by returning
      // an error code.
      if (result == ERROR_SUCCESS) tx.Commit();
      return result;
    } catch (const ERegStoreError& e) {
      // Damage on the first attempt leads to a retry and must not leave its message behind, since
      // the second attempt may succeed. Other errors, and damage met again, end the call and keep
      // theirs.
      if (!e.Damaged() || attempt > 0) LastErrorDetail = e.Detail();
      if (!e.Damaged()) return e.Code();
      if (attempt > 0) return ERROR_BADDB;
      if (mode == rm_Write)
        for (const HKEY root : roots) MoveCorruptFileAside(root);
      fresh = true;
    }
  }
}

// One root's transaction, the operation working on its tables.
template <class F>
LONG RunStore(HKEY root, TRegMode mode, F&& op, TKeyHandle* handle = nullptr)
{
  return RunStore(
      std::vector<HKEY>{root}, mode, [&](TRegTransaction& tx) { return op(tx.Db()); }, handle);
}

// Walks the names down from base; 0 when one is missing.
int64_t FindPath(TRegDatabase& db, int64_t base, const QStringList& parts)
{
  // With no names the base itself is the answer. Ids of existing keys are not 0, so 0 can stand
  // for a missing name.
  int64_t id = base;
  for (const QString& part : parts)
    if (!(id = db.FindChild(id, part))) return 0;
  return id;
}

// Existing keys on the way are reused and only missing ones are made. created is set to true when
// at least one was made and is otherwise left alone, so the caller must start it at false.
int64_t CreatePath(TRegDatabase& db, int64_t base, const QStringList& parts, bool* created)
{
  int64_t id = base;
  for (const QString& part : parts) {
    int64_t child = db.FindChild(id, part);
    if (!child) {
      child = db.CreateChild(id, part);
      if (created) *created = true;
    }
    id = child;
  }
  return id;
}

// Looks the handle up and checks that it was opened with the rights the operation needs.
LONG UseHandle(HKEY key, REGSAM needed, TKeyHandle& handle)
{
  if (const LONG r = LookupHandle(key, handle)) return r;
  return (handle.Access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The key's section and those of its tree below, depth first in name order (only the names of
// its sub-keys unless wholeTree). Each key is visited once: a damaged file whose keys form a
// cycle is refused, not followed without end.
void ExportKey(TRegDatabase& db, int64_t id, const QString& path, bool wholeTree, TRegFileContent& content,
               std::set<int64_t>& seen)
{
  // insert reports false for an id that is already in the set. The key is marked before its
  // children are read, so a child that leads back to it is caught on the next level down.
  if (!seen.insert(id).second) throw ERegStoreError(ERROR_BADDB, true);
  TRegFileKey key{db.Root(), path, false, 0, {}};
  for (TRegValue& value : db.Values(id))
    key.Values.push_back({std::move(value.Name), false, value.Type, std::move(value.Data)});
  content.push_back(std::move(key));
  for (const TRegChild& child : db.Children(id)) {
    const QString childPath = path.isEmpty() ? child.Name : path + QLatin1Char('\\') + child.Name;
    if (wholeTree) {
      ExportKey(db, child.Id, childPath, true, content, seen);
    } else {
      if (seen.count(child.Id)) throw ERegStoreError(ERROR_BADDB, true);
      content.push_back({db.Root(), childPath, false, 0, {}});
    }
  }
}

// Applies sections and values as they come, each section's path taken below basePath (the path
// of the key base below its root). Store errors throw ERegStoreError.
class TApplySink : public TRegFileSink {
public:
  TApplySink(std::function<TRegDatabase&(HKEY)> dbOf, int64_t base, QString basePath)
      : FDbOf(std::move(dbOf)), FBase(base), FBasePath(std::move(basePath))
  {
  }

  void Section(const TRegFileKey& key) override
  {
    // Cuts the base path and the backslash after it. With the base Software\A, 10 characters long,
    // Software\A\B becomes B, and Software\A becomes empty and means the base key. The section
    // must lie at or below the base path, since its beginning is not compared here.
    QString relative = key.Path;
    if (!FBasePath.isEmpty())
      relative = relative.size() > FBasePath.size() ? relative.mid(FBasePath.size() + 1) : QString();
    QStringList parts;
    if (const LONG r = SplitPath(relative, parts)) throw ERegStoreError(r);
    FDb = &FDbOf(key.Root);
    // Stays 0 after a delete section, so values that follow it are skipped. Value also returns on
    // 0 when no section has come yet, before FDb is used.
    FKey = 0;
    if (key.Delete) {
      // The base key itself cannot be deleted by a section. Deleting a key that does not exist is
      // no error.
      if (parts.isEmpty()) throw ERegStoreError(ERROR_ACCESS_DENIED);
      if (const int64_t id = FindPath(*FDb, FBase, parts)) FDb->DeleteTree(id);
      return;
    }
    FKey = CreatePath(*FDb, FBase, parts);
  }

  void Value(const TRegFileValue& value) override
  {
    if (!FKey) return;
    if (value.Delete)
      FDb->DeleteValue(FKey, value.Name);
    else
      FDb->SetValue(FKey, value.Name, value.Type, value.Data);
  }

private:
  std::function<TRegDatabase&(HKEY)> FDbOf;
  int64_t FBase;
  QString FBasePath;
  TRegDatabase* FDb = nullptr;
  int64_t FKey = 0;
};

// Notes the roots that a file's sections name, checking each section's path on the way.
class TRootsSink : public TRegFileSink {
public:
  void Section(const TRegFileKey& key) override
  {
    QStringList parts;
    // A root without a store outranks a bad path, whichever comes first. The reading goes on after
    // a problem, so Roots still collects each root that is named, once.
    if (!RootHasStore(key.Root)) Result = ERROR_NOT_SUPPORTED;
    if (const LONG r = SplitPath(key.Path, parts); r && !Result) Result = r;
    if (std::find(Roots.begin(), Roots.end(), key.Root) == Roots.end()) Roots.push_back(key.Root);
  }
  void Value(const TRegFileValue&) override {}

  std::vector<HKEY> Roots;
  LONG Result = ERROR_SUCCESS;
};

// Applies sections below the key base, whose path below its root is basePath.
LONG ApplySections(TRegDatabase& db, int64_t base, const QString& basePath,
                   const std::vector<const TRegFileKey*>& sections)
{
  // The root named in a section is ignored here: all sections go to the target key's own tables,
  // so a file saved under one root can be restored under another.
  TApplySink sink([&](HKEY) -> TRegDatabase& { return db; }, base, basePath);
  for (const TRegFileKey* section : sections) {
    sink.Section(*section);
    for (const TRegFileValue& value : section->Values) sink.Value(value);
  }
  return ERROR_SUCCESS;
}

// Every root the sections name must be one with a store, and writable, before anything changes;
// then one transaction over all their files, so that all of them change or none.
template <class Feed>
LONG ApplyToRoots(const std::vector<HKEY>& roots, Feed&& feed)
{
  for (const HKEY root : roots)
    if (!RootWritable(root)) return ERROR_ACCESS_DENIED;
  if (roots.empty()) return ERROR_SUCCESS;
  return RunStore(roots, rm_Write, [&](TRegTransaction& tx) {
    // The sink is made inside the operation, so a second attempt after damage starts without the
    // table and key that the first one had reached.
    TApplySink sink([&](HKEY root) -> TRegDatabase& { return tx.Db(root); }, RootKeyId, QString());
    return feed(sink);
  });
}

bool IsBelow(const QString& path, const QString& top)
{
  if (top.isEmpty()) return true;
  // The character after the common part must be a backslash: Software\AB is not below Software\A,
  // while Software\A\B is.
  return path.compare(top, Qt::CaseInsensitive) == 0 ||
         (path.size() > top.size() && path[top.size()] == QLatin1Char('\\') &&
          path.left(top.size()).compare(top, Qt::CaseInsensitive) == 0);
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, const QString& subKey, DWORD, REGSAM samDesired, HKEY* result)
{
  LastErrorDetail.clear();
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  TKeyHandle base;
  QStringList parts;
  if (const LONG r = LookupHandle(key, base)) return r;
  if (const LONG r = SplitPath(subKey, parts)) return r;
  const REGSAM access = NormalizeAccess(samDesired, base.Root);
  int64_t id = 0;
  const LONG r = RunStore(base.Root, rm_Read, [&](TRegDatabase& db) {
    // A handle outlives its key when someone deletes the key, so the operations on a handle test
    // for this first and answer ERROR_KEY_DELETED.
    if (!db.KeyExists(base.KeyId)) return ERROR_KEY_DELETED;
    id = FindPath(db, base.KeyId, parts);
    return id ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (r != ERROR_SUCCESS) return r;
  // Tested after the search, so a missing key on a read-only root gives ERROR_FILE_NOT_FOUND.
  // RegCreateKeyExW relies on this order.
  if ((access & WriteRights) && !RootWritable(base.Root)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(base, parts, id, access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM samDesired, HKEY* result,
                     DWORD* disposition)
{
  LastErrorDetail.clear();
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  TKeyHandle base;
  QStringList parts;
  if (const LONG r = LookupHandle(key, base)) return r;
  if (const LONG r = SplitPath(subKey, parts)) return r;
  // On a file that cannot be written this is an open of an existing key for reading.
  if (!RootWritable(base.Root)) {
    // A request that includes write rights is refused by the open itself. A missing key would have
    // to be created, which this root does not allow, so not found is reported as access denied.
    const LONG r = RegOpenKeyExW(key, subKey, options, samDesired, result);
    if (r == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return r == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : r;
  }
  const REGSAM access = NormalizeAccess(samDesired, base.Root);
  int64_t id = 0;
  bool created = false;
  const LONG r = RunStore(
      base.Root, rm_Write,
      [&](TRegDatabase& db) {
        if (!db.KeyExists(base.KeyId)) return ERROR_KEY_DELETED;
        // A base handle without the right to create sub-keys can still reach a key that exists;
        // only a path with something missing is refused.
        if (!(base.Access & KEY_CREATE_SUB_KEY) && !FindPath(db, base.KeyId, parts)) return ERROR_ACCESS_DENIED;
        id = CreatePath(db, base.KeyId, parts, &created);
        return ERROR_SUCCESS;
      },
      &base);
  if (r != ERROR_SUCCESS) return r;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(base, parts, id, access);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
  LastErrorDetail.clear();
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA) return ERROR_SUCCESS;
  std::lock_guard lock(HandlesLock);
  return Handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Each write commits its own transaction before it returns, so there is nothing left to write out
// and only the handle is checked.
LONG RegFlushKey(HKEY key)
{
  LastErrorDetail.clear();
  TKeyHandle handle;
  return LookupHandle(key, handle);
}

LONG RegQueryValueExW(HKEY key, const QString& valueName, DWORD* type, uint8_t* data, DWORD* dataSize)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_QUERY_VALUE, h)) return r;
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  return RunStore(h.Root, rm_Read, [&](TRegDatabase& db) {
    if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
    const auto value = db.FindValue(h.KeyId, valueName);
    if (!value) return ERROR_FILE_NOT_FOUND;
    const auto size = static_cast<DWORD>(value->Data.size());
    if (type) *type = value->Type;
    // Without a buffer only type and size are reported. If the buffer is too small nothing is
    // copied and the needed size comes back: 4 bytes offered for a 10-byte value give
    // ERROR_MORE_DATA and *dataSize 10. The type is already set by then.
    if (data) {
      if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
      }
      if (size) std::memcpy(data, value->Data.constData(), size);
    }
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueExW(HKEY key, const QString& valueName, DWORD type, const uint8_t* data, DWORD dataSize)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_SET_VALUE, h)) return r;
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  // Null data with size 0 is allowed and stores an empty value. The copy is made before the
  // transaction, so a second attempt writes the same bytes.
  const QByteArray bytes(reinterpret_cast<const char*>(data), data ? static_cast<qsizetype>(dataSize) : 0);
  return RunStore(
      h.Root, rm_Write,
      [&](TRegDatabase& db) {
        if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
        db.SetValue(h.KeyId, valueName, type, bytes);
        return ERROR_SUCCESS;
      },
      &h);
}

LONG RegDeleteValueW(HKEY key, const QString& valueName)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_SET_VALUE, h)) return r;
  return RunStore(
      h.Root, rm_Write,
      [&](TRegDatabase& db) {
        if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
        return db.DeleteValue(h.KeyId, valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
      },
      &h);
}

LONG RegDeleteKeyW(HKEY key, const QString& subKey)
{
  LastErrorDetail.clear();
  TKeyHandle base;
  QStringList parts;
  if (const LONG r = LookupHandle(key, base)) return r;
  if (const LONG r = SplitPath(subKey, parts)) return r;
  // Look before taking the write lock, so that a miss on a read-only root still says 2.
  const LONG found = RunStore(base.Root, rm_Read, [&](TRegDatabase& db) {
    if (!db.KeyExists(base.KeyId)) return ERROR_KEY_DELETED;
    return FindPath(db, base.KeyId, parts) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (found != ERROR_SUCCESS) return found;
  // The key may have changed or gained sub-keys since the read transaction ended, so everything is
  // looked up again under the write transaction. A key with sub-keys is refused; RegDeleteTreeW is
  // the call that removes those.
  return RunStore(base.Root, rm_Write, [&](TRegDatabase& db) {
    if (!db.KeyExists(base.KeyId)) return ERROR_KEY_DELETED;
    const int64_t id = FindPath(db, base.KeyId, parts);
    if (!id) return ERROR_FILE_NOT_FOUND;
    if (id == RootKeyId || db.HasChildren(id)) return ERROR_ACCESS_DENIED;
    db.DeleteTree(id);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteTreeW(HKEY key, const QString& subKey)
{
  LastErrorDetail.clear();
  TKeyHandle base;
  QStringList parts;
  if (const LONG r = LookupHandle(key, base)) return r;
  if (const LONG r = SplitPath(subKey, parts)) return r;
  // Unlike RegDeleteKeyW this does not look for the key first, so a read-only root answers
  // ERROR_ACCESS_DENIED even when the key is missing.
  if (!RootWritable(base.Root)) return ERROR_ACCESS_DENIED;
  return RunStore(base.Root, rm_Write, [&](TRegDatabase& db) {
    if (!db.KeyExists(base.KeyId)) return ERROR_KEY_DELETED;
    const int64_t id = FindPath(db, base.KeyId, parts);
    if (!id) return ERROR_FILE_NOT_FOUND;
    if (id == RootKeyId) return ERROR_ACCESS_DENIED;
    db.DeleteTree(id);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, QString* name, FILETIME* lastWriteTime)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_ENUMERATE_SUB_KEYS, h)) return r;
  // Each call is a transaction of its own, so an index is only a position at that moment. Removing
  // a key between two calls moves the later ones down, and a loop counting upwards then skips one.
  return RunStore(h.Root, rm_Read, [&](TRegDatabase& db) {
    if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
    return db.ChildAt(h.KeyId, index, name, lastWriteTime) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
  });
}

LONG RegEnumValueW(HKEY key, DWORD index, QString* name, DWORD* type, DWORD* dataSize)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_QUERY_VALUE, h)) return r;
  return RunStore(h.Root, rm_Read, [&](TRegDatabase& db) {
    if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
    const auto value = db.ValueAt(h.KeyId, index);
    if (!value) return ERROR_NO_MORE_ITEMS;
    if (name) *name = value->Name;
    if (type) *type = value->Type;
    if (dataSize) *dataSize = static_cast<DWORD>(value->Data.size());
    return ERROR_SUCCESS;
  });
}

LONG RegQueryInfoKeyW(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, FILETIME* lastWriteTime)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_QUERY_VALUE, h)) return r;
  // All figures come from one transaction and so belong to the same state of the key. Outputs the
  // caller does not want may be null.
  return RunStore(h.Root, rm_Read, [&](TRegDatabase& db) {
    if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
    const TRegKeyStats stats = db.Stats(h.KeyId);
    if (subKeys) *subKeys = stats.SubKeys;
    if (maxSubKeyLen) *maxSubKeyLen = stats.MaxSubKeyLen;
    if (values) *values = stats.Values;
    if (maxValueNameLen) *maxValueNameLen = stats.MaxValueNameLen;
    if (maxValueLen) *maxValueLen = stats.MaxValueLen;
    if (lastWriteTime) *lastWriteTime = stats.LastWrite;
    return ERROR_SUCCESS;
  });
}

// The store has no remote registries. The result is set to 0 so that a caller who misses the error
// does not hold a stray handle.
LONG RegConnectRegistryW(const QString&, HKEY, HKEY* result)
{
  LastErrorDetail.clear();
  if (result) *result = 0;
  return ERROR_NOT_SUPPORTED;
}

LONG RegLoadKeyW(HKEY, const QString&, const QString&)
{
  LastErrorDetail.clear();
  return ERROR_NOT_SUPPORTED;
}

LONG RegUnLoadKeyW(HKEY, const QString&)
{
  LastErrorDetail.clear();
  return ERROR_NOT_SUPPORTED;
}

LONG RegReplaceKeyW(HKEY, const QString&, const QString&, const QString&)
{
  LastErrorDetail.clear();
  return ERROR_NOT_SUPPORTED;
}

LONG RegExportTree(HKEY key, TRegFileContent& content, bool wholeTree)
{
  LastErrorDetail.clear();
  content.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, h)) return r;
  return RunStore(h.Root, rm_Read, [&](TRegDatabase& db) {
    if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
    // Cleared again inside the operation because a first attempt may have added sections before it
    // met the damage.
    content.clear();
    std::set<int64_t> seen;
    ExportKey(db, h.KeyId, db.KeyPath(h.KeyId), wholeTree, content, seen);
    return ERROR_SUCCESS;
  });
}

LONG RegSaveKeyW(HKEY key, const QString& fileName)
{
  LastErrorDetail.clear();
  if (QFileInfo::exists(fileName)) return ERROR_ALREADY_EXISTS;
  TRegFileContent content;
  if (const LONG r = RegExportTree(key, content)) return r;
  // Content that the file format cannot hold is refused before the file is created, so no
  // incomplete export is left on disk.
  if (!RegFileUnwritable(content).isEmpty()) return ERROR_CANTWRITE;
  return WriteWholeFile(fileName, EncodeRegFile(FormatRegFile(content))).isEmpty() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegRestoreKeyW(HKEY key, const QString& fileName, DWORD)
{
  LastErrorDetail.clear();
  TKeyHandle h;
  if (const LONG r = UseHandle(key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, h)) return r;
  QFile file(fileName);
  if (!file.exists()) return ERROR_FILE_NOT_FOUND;
  if (!file.open(QIODevice::ReadOnly)) return ERROR_CANTREAD;
  TRegFileContent content;
  TRegFileError error;
  // The file is parsed completely before the store is touched. Its first section names the saved
  // key and sets the path the others are measured against, so it must exist and must not be a
  // delete section.
  if (!ParseRegFile(file.readAll(), content, error) || content.empty() || content.front().Delete) return ERROR_BADDB;
  const TRegFileKey& top = content.front();
  std::vector<const TRegFileKey*> sections;
  for (const TRegFileKey& section : content) {
    if (section.Root != top.Root || !IsBelow(section.Path, top.Path)) return ERROR_BADDB;
    // These pointers lead into content, which must not change until the sections have been
    // applied.
    sections.push_back(&section);
  }
  return RunStore(h.Root, rm_Write, [&](TRegDatabase& db) {
    if (!db.KeyExists(h.KeyId)) return ERROR_KEY_DELETED;
    // Clearing and refilling share one transaction, so an error while applying the sections keeps
    // the old content. A section Software\A\C from a file whose top is Software\A arrives as C
    // below this key.
    db.ClearKey(h.KeyId);
    return ApplySections(db, h.KeyId, top.Path, sections);
  });
}

LONG RegImportContent(const TRegFileContent& content)
{
  LastErrorDetail.clear();
  TRootsSink roots;
  for (const TRegFileKey& section : content) roots.Section(section);
  if (roots.Result) return roots.Result;
  return ApplyToRoots(roots.Roots, [&](TRegFileSink& sink) {
    for (const TRegFileKey& section : content) {
      sink.Section(section);
      for (const TRegFileValue& value : section.Values) sink.Value(value);
    }
    return ERROR_SUCCESS;
  });
}

LONG RegImportFile(const QByteArray& bytes, TRegFileError& error, std::vector<HKEY>* named)
{
  LastErrorDetail.clear();
  error = {};
  // A first reading only checks the file and notes its roots; the second applies it as it reads.
  TRootsSink roots;
  if (!ParseRegFile(bytes, roots, error)) return ERROR_BADDB;
  // Handed over before the roots are judged, so the caller learns which roots the file names even
  // when one of them has no store.
  if (named) *named = roots.Roots;
  if (roots.Result) return roots.Result;
  return ApplyToRoots(roots.Roots, [&](TRegFileSink& sink) {
    return ParseRegFile(bytes, sink, error) ? ERROR_SUCCESS : ERROR_BADDB;
  });
}

LONG RegReadValues(HKEY root, const QString& subKey, REGSAM access, const QStringList& names,
                   std::vector<std::optional<TRegValue>>& values)
{
  LastErrorDetail.clear();
  // Sized to match names, so values[i] belongs to names[i]. A missing value stays empty and is no
  // error; only a missing key is.
  values.assign(static_cast<size_t>(names.size()), std::nullopt);
  TKeyHandle base;
  QStringList parts;
  if (const LONG r = LookupHandle(root, base)) return r;
  // The path counts from the top of the root, so a leading backslash changes nothing and is taken
  // off before SplitPath would refuse it as an empty name.
  if (const LONG r = SplitPath(subKey.startsWith(QLatin1Char('\\')) ? subKey.mid(1) : subKey, parts)) return r;
  const REGSAM normalized = NormalizeAccess(access, base.Root);
  return RunStore(base.Root, rm_Read, [&](TRegDatabase& db) {
    const int64_t id = FindPath(db, RootKeyId, parts);
    if (!id) return ERROR_FILE_NOT_FOUND;
    if ((normalized & WriteRights) && !RootWritable(base.Root)) return ERROR_ACCESS_DENIED;
    if (!(normalized & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    for (qsizetype i = 0; i < names.size(); ++i) values[static_cast<size_t>(i)] = db.FindValue(id, names[i]);
    return ERROR_SUCCESS;
  });
}

LONG RegUpdateValue(HKEY root, const QString& subKey, const QString& valueName,
                    const std::function<TRegValue(const std::optional<TRegValue>&)>& update, REGSAM access)
{
  LastErrorDetail.clear();
  TKeyHandle base;
  QStringList parts;
  if (const LONG r = LookupHandle(root, base)) return r;
  if (const LONG r = SplitPath(subKey.startsWith(QLatin1Char('\\')) ? subKey.mid(1) : subKey, parts)) return r;
  if (!(NormalizeAccess(access, root) & KEY_SET_VALUE) || !RootWritable(root)) return ERROR_ACCESS_DENIED;
  // The caller's function runs inside the write transaction, so no other writer can slip in
  // between the value it sees and the value it returns. After damage it is called again with what
  // the fresh file holds, so it must not depend on being called once.
  return RunStore(root, rm_Write, [&](TRegDatabase& db) {
    const int64_t id = CreatePath(db, RootKeyId, parts);
    const TRegValue value = update(db.FindValue(id, valueName));
    // Stored under valueName; the name inside the returned value plays no part.
    db.SetValue(id, valueName, value.Type, value.Data);
    return ERROR_SUCCESS;
  });
}

// Must be asked on the thread that made the failing call and before its next registry call, which
// clears the text.
QString RegLastErrorDetail()
{
  return LastErrorDetail;
}
