#pragma once

#include "WinReg.h"

#include <QString>

#include <cstdint>

// One value in one call: each function opens its own registry object on the key, reads or
// writes the value and releases the object again.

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

// RegAccessOverride when it is non-zero, else access.
uint32_t GetRegAccess(uint32_t access);
extern uint32_t RegAccessOverride;
