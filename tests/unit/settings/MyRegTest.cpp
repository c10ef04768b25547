/*
 * Stores registry values with chosen types and raw bytes, then checks what the reading helpers
 * make of them. Readers fall back to an empty string or the given default, while a failed write
 * raises. SetRaw goes straight to the registry API, so it can store types and sizes that the
 * helpers themselves would not write.
 */
#include "RegistryFixture.h"

#include "settings/HostListText.h"
#include "settings/MyReg.h"
#include "settings/MyRegistry.h"
#include "settings/RegApi.h"
#include "settings/RegData.h"

namespace {

const QString ElantKey = QStringLiteral("Software\\Hollin\\Elant");
const QString ProfileKey = QStringLiteral("Software\\Hollin\\Elant\\Profiles\\lab");

class MyReg : public TRegistryFixture {
protected:
  // Creates the key if needed and stores the bytes exactly as given; a terminating NUL is there
  // only if data holds it. A failed assertion leaves this helper, not the calling test.
  static void SetRaw(HKEY root, const QString& key, const QString& name, DWORD type, const QByteArray& data)
  {
    HKEY handle = 0;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, name, type, reinterpret_cast<const uint8_t*>(data.constData()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }
};

TEST_F(MyReg, FirstRunIsEmptyAndTheFirstWriteCreatesTheKey)
{
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  TMyRegistry reg;
  // The read above must not have created the key.
  EXPECT_FALSE(reg.KeyExists(ElantKey));
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", JoinHostListText({"a", "b"}));
  EXPECT_TRUE(reg.KeyExists(ElantKey));
  const QString text = ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts");
  EXPECT_EQ(text, "a\r\nb\r\n");
  EXPECT_EQ(SplitHostListText(text), (QStringList{"a", "b"}));
  ASSERT_TRUE(reg.OpenKey(ElantKey, false));
  // "a\r\nb\r\n" has 6 characters; with the terminating NUL and two bytes each that makes 14.
  EXPECT_EQ(reg.GetDataSize("RecentHosts"), (6 + 1) * 2);
}

TEST_F(MyReg, ReadersNeverRaise)
{
  // A number is not turned into text; the wrong type reads as empty.
  SetRaw(HKEY_CURRENT_USER, ElantKey, "RecentHosts", REG_DWORD, QByteArray(4, '\1'));
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  // The bytes are UTF-16, low byte first. The text comes back with its percent signs, not
  // expanded.
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "HostName", REG_EXPAND_SZ, QByteArray("%\0X\0%\0\0\0", 8));
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, ProfileKey, "HostName"), "%X%");
  // The strings of a multi-string are separated by NUL, and the text ends at the first one, so "b"
  // is not seen.
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "Multi", REG_MULTI_SZ, QByteArray("a\0\0\0b\0\0\0\0\0", 10));
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, ProfileKey, "Multi"), "a");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, ProfileKey + "x", "HostName"), "");
}

struct TIntegerCase {
  const char* Name;
  DWORD Type;
  QByteArray Data;
  int32_t Expected;  // with default 0
};

class MyRegInteger : public MyReg, public testing::WithParamInterface<TIntegerCase> {};

TEST_P(MyRegInteger, ReadsOnlyFourByteDwords)
{
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "Size", GetParam().Type, GetParam().Data);
  EXPECT_EQ(ReadRegInteger(HKEY_LOCAL_MACHINE, ProfileKey, "Size", 0), GetParam().Expected);
}

// 64 00 00 00 is 0x64, or 100, low byte first, and four FF bytes read as a signed number are -1.
// The quadword holds 100 as well but has the wrong type, and the binary value has the right size,
// so size alone does not count. In "1\0000\0000" an octal escape takes three digits at most, so
// the fourth 0 is a character of the text.
INSTANTIATE_TEST_SUITE_P(Values, MyRegInteger,
                         testing::Values(TIntegerCase{"Dword", REG_DWORD, QByteArray("\x64\0\0\0", 4), 100},
                                         TIntegerCase{"AllBitsSet", REG_DWORD, QByteArray(4, '\xFF'), -1},
                                         TIntegerCase{"TextOf100", REG_SZ, QByteArray("1\0000\0000\0\0\0", 8), 0},
                                         TIntegerCase{"Qword", REG_QWORD, QByteArray("\x64\0\0\0\0\0\0\0", 8), 0},
                                         TIntegerCase{"ShortBinary", REG_BINARY, QByteArray(4, '\1'), 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(MyReg, MissingProfileGivesTheDefaults)
{
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, ProfileKey, "HostName"), "");
  EXPECT_EQ(ReadRegInteger(HKEY_LOCAL_MACHINE, ProfileKey, "Size", 77), 77);
  // Now the key exists and only the value is missing, which must give the default as well.
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "Other", REG_DWORD, QByteArray(4, '\1'));
  EXPECT_EQ(ReadRegInteger(HKEY_LOCAL_MACHINE, ProfileKey, "Size", -3), -3);
}

// A profile read in one go gives what the four single reads give.
TEST_F(MyReg, ProfileValuesReadAsTheSingleReads)
{
  // Compares both ways of reading and returns the values, since the two could agree and still be
  // wrong; the callers check the real numbers.
  const auto same = [](const QString& profile) {
    const QString key = QStringLiteral("Software\\Hollin\\Elant\\Profiles\\") + profile;
    const TProfileValues values = ReadProfileValues(profile);
    EXPECT_EQ(values.HostName, ReadRegString(HKEY_LOCAL_MACHINE, key, "HostName"));
    EXPECT_EQ(values.Size, ReadRegInteger(HKEY_LOCAL_MACHINE, key, "Size", 0));
    EXPECT_EQ(values.Interval, ReadRegInteger(HKEY_LOCAL_MACHINE, key, "Interval", 0));
    EXPECT_EQ(values.AutoStart, ReadRegInteger(HKEY_LOCAL_MACHINE, key, "AutoStart", 0));
    return values;
  };
  EXPECT_EQ(same("lab").HostName, "");
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "HostName", REG_SZ, StringToRegData("127.0.0.1"));
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "Size", REG_DWORD, QByteArray("\x40\0\0\0", 4));
  // Four bytes that would be 64, but of binary type: reading in one go must reject them just as
  // the single read does.
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "Interval", REG_BINARY, QByteArray("\x40\0\0\0", 4));
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey, "AutoStart", REG_DWORD, QByteArray("\xFF\xFF\xFF\xFF", 4));
  const TProfileValues lab = same("lab");
  EXPECT_EQ(lab.HostName, "127.0.0.1");
  EXPECT_EQ(lab.Size, 64);
  EXPECT_EQ(lab.Interval, 0);
  EXPECT_EQ(lab.AutoStart, -1);
  // A backslash in the profile name leads to a nested key.
  SetRaw(HKEY_LOCAL_MACHINE, ProfileKey + "\\deeper", "HostName", REG_EXPAND_SZ, StringToRegData("%x%"));
  EXPECT_EQ(same("lab\\deeper").HostName, "%x%");
}

// The key is written before the override is set, so opening it read-only succeeds and the failure
// comes from setting the data, as the message says.
TEST_F(MyReg, AccessOverrideAndFailedWriteRaises)
{
  EXPECT_EQ(GetRegAccess(KEY_READ), KEY_READ);
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "a\r\n");
  // While this is set, it replaces whatever access is asked for: KEY_ALL_ACCESS comes back as
  // KEY_READ.
  RegAccessOverride = KEY_READ;
  EXPECT_EQ(GetRegAccess(KEY_ALL_ACCESS), KEY_READ);
  try {
    WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "b\r\n");
    ADD_FAILURE() << "a write through a read-only key must raise";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'RecentHosts'");
  }
  // Zero switches the override off. It is not local to this test, so left set it would affect
  // later writes too.
  RegAccessOverride = 0;
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "a\r\n");
}

}  // namespace
