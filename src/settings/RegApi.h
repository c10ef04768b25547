#pragma once

#include "RegDatabase.h"
#include "RegFile.h"
#include "RegStoreError.h"
#include "WinReg.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The store's stand-ins for the Windows registry functions, with their result codes. Parameters
// that carry nothing here (reserved words, classes, security attributes) are left out; names are
// QStrings; enumerations return the whole name instead of filling a sized buffer.
//
// Each call is one transaction on the root's database file. A handle carries the access it was
// opened with: a value read needs KEY_QUERY_VALUE, a value write KEY_SET_VALUE, a sub-key
// enumeration KEY_ENUMERATE_SUB_KEYS, else ERROR_ACCESS_DENIED. On a root file this process may
// not write, every open asking for write rights fails with ERROR_ACCESS_DENIED. A handle whose
// key was deleted meanwhile gives ERROR_KEY_DELETED. Handles may be used from any thread.

LONG RegOpenKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM samDesired, HKEY* result);
// Opens the key, creating it and every missing parent.
LONG RegCreateKeyExW(HKEY key, const QString& subKey, DWORD options, REGSAM samDesired, HKEY* result,
                     DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);
// Every successful write is on disk already, so this only checks the handle.
LONG RegFlushKey(HKEY key);

// With data null: the type and size. With data: the bytes, when *dataSize is large enough
// (ERROR_MORE_DATA and the size needed otherwise).
LONG RegQueryValueExW(HKEY key, const QString& valueName, DWORD* type, uint8_t* data, DWORD* dataSize);
LONG RegSetValueExW(HKEY key, const QString& valueName, DWORD type, const uint8_t* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY key, const QString& valueName);
// Removes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY key, const QString& subKey);

// Removes the key named by subKey (below key) with its values and its whole tree, in one
// transaction; ERROR_ACCESS_DENIED for a root key.
LONG RegDeleteTreeW(HKEY key, const QString& subKey);

// Sub-keys in name order, values in the order they were created; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyExW(HKEY key, DWORD index, QString* name, FILETIME* lastWriteTime = nullptr);
LONG RegEnumValueW(HKEY key, DWORD index, QString* name, DWORD* type = nullptr, DWORD* dataSize = nullptr);
LONG RegQueryInfoKeyW(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, FILETIME* lastWriteTime);

// There are no remote registries and no hive files here: these answer ERROR_NOT_SUPPORTED.
LONG RegConnectRegistryW(const QString& machineName, HKEY key, HKEY* result);
LONG RegLoadKeyW(HKEY key, const QString& subKey, const QString& fileName);
LONG RegUnLoadKeyW(HKEY key, const QString& subKey);
LONG RegReplaceKeyW(HKEY key, const QString& subKey, const QString& newFile, const QString& oldFile);

// Writes the key's tree to a new file in the registry export format (ERROR_ALREADY_EXISTS when
// the file exists).
LONG RegSaveKeyW(HKEY key, const QString& fileName);
// Replaces the key's values and sub-keys with those of a file that RegSaveKeyW wrote (any file
// whose first section names the saved key and whose other sections lie below it).
LONG RegRestoreKeyW(HKEY key, const QString& fileName, DWORD flags);

// Opens the key below the root with the access asked for and reads the named values, all in one
// read transaction: what RegOpenKeyExW and then RegQueryValueExW for each name would give, with
// no handle left open. A missing value is nullopt; the result is the open's failure, if any, or
// ERROR_ACCESS_DENIED when the access has no KEY_QUERY_VALUE.
LONG RegReadValues(HKEY root, const QString& subKey, REGSAM access, const QStringList& names,
                   std::vector<std::optional<TRegValue>>& values);

// Reads one value (nullopt when it is missing) and stores what update makes of it, in one write
// transaction on the root's file, creating the key and its parents when missing: no other writer
// comes between the read and the write.
// Access is what the key is opened with; without KEY_SET_VALUE the write is refused.
LONG RegUpdateValue(HKEY root, const QString& subKey, const QString& valueName,
                    const std::function<TRegValue(const std::optional<TRegValue>&)>& update,
                    REGSAM access = KEY_ALL_ACCESS);

// The whole tree below (and including) the key, read in one transaction; without wholeTree the
// key's own section and one empty section per direct sub-key. ERROR_BADDB for a tree whose keys
// form a cycle.
LONG RegExportTree(HKEY key, TRegFileContent& content, bool wholeTree = true);
// Applies a parsed export file in one transaction over every root it names, after checking that
// each of them can be written: every root changes, or none.
LONG RegImportContent(const TRegFileContent& content);
// The same for an export file's bytes, applied as they are parsed (one value in memory at a time)
// after a first parse has checked the whole file. ERROR_BADDB with error set when the file has
// an error; nothing is changed then.
// Roots, when given, gets the roots that the file names.
LONG RegImportFile(const QByteArray& bytes, TRegFileError& error, std::vector<HKEY>* roots = nullptr);

// What SQLite said about the failure of this thread's last call of the functions above, when that
// call failed inside SQLite (a locked or read-only file, a full disk); empty otherwise. Each call
// sets it afresh, so it is read right after the call whose result it explains.
QString RegLastErrorDetail();
