#include "MyReg.h"

#include "MyRegistry.h"
#include "RegApi.h"
#include "RegData.h"
#include "SettingsKeys.h"

#include <QStringList>

uint32_t RegAccessOverride = 0;

namespace {

// The named values of one key as the registry class would find them with read access; nullopt
// for a value that is missing or that the key cannot be opened for.
std::vector<std::optional<TRegValue>> ReadValues(HKEY root, const QString& key, const QStringList& names)
{
  std::vector<std::optional<TRegValue>> values;
  if (RegReadValues(root, key, GetRegAccess(KEY_READ), names, values) != ERROR_SUCCESS)
    values.assign(static_cast<size_t>(names.size()), std::nullopt);
  return values;
}

}  // namespace

// As ReadString reads it: empty for no data; text types only, and only an even number of bytes
// (the count of whole characters it asks for); up to the first NUL.
QString RegValueText(const std::optional<TRegValue>& value)
{
  if (!value || value->Data.isEmpty()) return {};
  if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ && value->Type != REG_MULTI_SZ) return {};
  if (value->Data.size() % 2 != 0) return {};
  return RegDataToString(value->Data);
}

namespace {

// As ReadInteger reads it: a REG_DWORD of at most four bytes, little-endian.
int32_t AsInteger(const std::optional<TRegValue>& value, int32_t defaultValue)
{
  if (!value || value->Type != REG_DWORD || value->Data.size() > 4) return defaultValue;
  uint32_t bits = 0;
  for (qsizetype i = value->Data.size() - 1; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(value->Data[i]);
  return static_cast<int32_t>(bits);
}

// Stores one value as the registry class would with GetRegAccess(KEY_ALL_ACCESS): the key created
// when missing and the value set, here in one write transaction.
void WriteRegValue(HKEY root, const QString& key, const QString& name, uint32_t type, const QByteArray& data)
{
  const LONG result = RegUpdateValue(
      root, key, name,
      [&](const std::optional<TRegValue>&) {
        return TRegValue{name, type, data};
      },
      GetRegAccess(KEY_ALL_ACCESS));
  if (result != ERROR_SUCCESS)
    throw ERegistryException(
        WithStoreDetail(QStringLiteral("Failed to set data for '%1'").arg(name), RegLastErrorDetail()));
}

}  // namespace

uint32_t GetRegAccess(uint32_t access)
{
  return RegAccessOverride != 0 ? RegAccessOverride : access;
}

QString ReadRegString(HKEY root, const QString& key, const QString& name)
{
  return RegValueText(ReadValues(root, key, {name}).front());
}

int32_t ReadRegInteger(HKEY root, const QString& key, const QString& name, int32_t defaultValue)
{
  return AsInteger(ReadValues(root, key, {name}).front(), defaultValue);
}

TProfileValues ReadProfileValues(const QString& profileName)
{
  const auto values = ReadValues(HKEY_LOCAL_MACHINE, ProfilesKey + profileName,
                                 {QStringLiteral("HostName"), QStringLiteral("Size"), QStringLiteral("Interval"),
                                  QStringLiteral("AutoStart")});
  return {RegValueText(values[0]), AsInteger(values[1], 0), AsInteger(values[2], 0), AsInteger(values[3], 0)};
}

void WriteRegString(HKEY root, const QString& key, const QString& name, const QString& value)
{
  WriteRegValue(root, key, name, REG_SZ, StringToRegData(value));
}

void WriteRegInteger(HKEY root, const QString& key, const QString& name, int32_t value)
{
  WriteRegValue(root, key, name, REG_DWORD, DwordToRegData(static_cast<uint32_t>(value)));
}
