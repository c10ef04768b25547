#include "MyReg.h"

#include "MyRegistry.h"

uint32_t RegAccessOverride = 0;

namespace {

// Opens (creating when missing) the key that a write goes to.
void OpenKeyForWriting(TMyRegistry& reg, HKEY root, const QString& key)
{
  reg.SetRootKey(root);
  reg.SetAccess(GetRegAccess(reg.Access()));
  reg.OpenKey(key, true);
}

}  // namespace

uint32_t GetRegAccess(uint32_t access)
{
  return RegAccessOverride != 0 ? RegAccessOverride : access;
}

QString ReadRegString(HKEY root, const QString& key, const QString& name)
{
  TMyRegistry reg;
  reg.SetRootKey(root);
  reg.SetAccess(GetRegAccess(KEY_READ));
  if (!reg.OpenKey(key, false)) return {};
  try {
    return reg.ReadString(name);
  } catch (const ERegistryException&) {
    // A value that is not text reads as no text at all.
    return {};
  }
}

int32_t ReadRegInteger(HKEY root, const QString& key, const QString& name, int32_t defaultValue)
{
  TMyRegistry reg;
  reg.SetRootKey(root);
  reg.SetAccess(GetRegAccess(KEY_READ));
  if (!reg.OpenKey(key, false)) return defaultValue;
  try {
    return reg.ReadInteger(name);
  } catch (const ERegistryException&) {
    // Missing, of another type or too long: the caller's default stands.
    return defaultValue;
  }
}

void WriteRegString(HKEY root, const QString& key, const QString& name, const QString& value)
{
  TMyRegistry reg;
  OpenKeyForWriting(reg, root, key);
  reg.WriteString(name, value);
}

void WriteRegInteger(HKEY root, const QString& key, const QString& name, int32_t value)
{
  TMyRegistry reg;
  OpenKeyForWriting(reg, root, key);
  reg.WriteInteger(name, value);
}
