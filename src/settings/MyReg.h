#pragma once

#include "RegDatabase.h"
#include "WinReg.h"

#include <QString>

#include <cstdint>
#include <optional>

// One value in one call. A read is one store transaction (the key opened with
// GetRegAccess(KEY_READ), the value read, nothing left open); a write opens its own registry
// object on the key, writes the value and releases the object again.

// The text of a string value, or the empty string when the key or value is missing or the value
// is not text.
QString ReadRegString(HKEY root, const QString& key, const QString& name);
// The REG_DWORD value, or defaultValue when it is missing, of another type or longer than 4 bytes.
int32_t ReadRegInteger(HKEY root, const QString& key, const QString& name, int32_t defaultValue);
// Stores a REG_SZ value, creating the key and its missing parents; raises ERegistryException
// ("Failed to set data for '...'") when the value cannot be written.
void WriteRegString(HKEY root, const QString& key, const QString& name, const QString& value);
// Stores a REG_DWORD value the same way.
void WriteRegInteger(HKEY root, const QString& key, const QString& name, int32_t value);

// A profile's four values, each as ReadRegString or ReadRegInteger (default 0) reads it, read in
// one store transaction so that a writer cannot change the profile between them.
struct TProfileValues {
  QString HostName;
  int32_t Size = 0;
  int32_t Interval = 0;
  int32_t AutoStart = 0;
};
TProfileValues ReadProfileValues(const QString& profileName);

// A stored value's text as ReadRegString gives it: the empty string for a missing or empty value
// or one that is not text.
QString RegValueText(const std::optional<TRegValue>& value);

// RegAccessOverride when it is non-zero, else access.
uint32_t GetRegAccess(uint32_t access);
extern uint32_t RegAccessOverride;
