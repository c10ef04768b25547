/*
 * Runs the TMyRegistry class, and the API calls under it, against a store that the base fixture
 * sets up. A test opens or creates a key through Reg, writes values, then reads them back or
 * checks LastError and CurrentPath. Some calls report failure by returning false, others by
 * raising ERegistryException, and Message turns the second kind into text that can be compared.
 * SetRaw and RawType go straight to the API, so a test can store type and size pairs that the
 * typed writers do not produce. The table-driven suites derive from the same fixture and so share
 * these helpers.
 */
#include "RegistryFixture.h"

#include "settings/MyRegistry.h"
#include "settings/RegApi.h"

#include <QFile>

#include <functional>

namespace {

// Reg starts with no key open and with HKEY_CURRENT_USER as its root. Relative names therefore
// resolve from that root until a test opens a key.
class MyRegistry : public TRegistryFixture {
protected:
  // Writes raw bytes of any type to a value of the current key.
  void SetRaw(const QString& name, DWORD type, const QByteArray& data)
  {
    // The bytes go in exactly as given, with no terminator added, so a string case must bring its
    // own. A failed assertion leaves only this helper, and the calling test carries on.
    ASSERT_EQ(RegSetValueExW(Reg.CurrentKey(), name, type, reinterpret_cast<const uint8_t*>(data.constData()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  DWORD RawType(const QString& name)
  {
    // Null data and size pointers ask for the type alone. EXPECT is used because ASSERT can't
    // appear in a function that returns a value; if the query fails, the initial 0 may come back.
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(Reg.CurrentKey(), name, &type, nullptr, nullptr), ERROR_SUCCESS);
    return type;
  }
  static QString Message(const std::function<void()>& op)
  {
    // Only ERegistryException is turned into text; anything else passes through and fails the
    // test. An operation that raises nothing gives a null string, which compares equal to "".
    try {
      op();
    } catch (const ERegistryException& e) {
      return e.Message();
    }
    return QString();
  }

  TMyRegistry Reg;
};

TEST_F(MyRegistry, RelativeAndAbsolutePaths)
{
  // A name without a leading backslash is added to the current path, and one with it starts again
  // from the root. So Software then Hollin gives Software\Hollin, while \Hollin gives just Hollin.
  ASSERT_TRUE(Reg.OpenKey("Software", true));
  ASSERT_TRUE(Reg.OpenKey("Hollin", true));
  EXPECT_EQ(Reg.CurrentPath(), "Software\\Hollin");
  ASSERT_TRUE(Reg.OpenKey("\\Hollin", true));
  EXPECT_EQ(Reg.CurrentPath(), "Hollin");
  Reg.CloseKey();
  // With the key closed, these names count from the root. The last check shows that the absolute
  // open did not create Hollin below the key that was open at the time.
  EXPECT_TRUE(Reg.KeyExists("Software\\Hollin"));
  EXPECT_TRUE(Reg.KeyExists("Hollin"));
  EXPECT_FALSE(Reg.KeyExists("Software\\Hollin\\Hollin"));
}

TEST_F(MyRegistry, EmptyPathOpensTheBaseAgain)
{
  ASSERT_TRUE(Reg.OpenKey("", false));
  // Opening the root by an empty path yields a handle of its own, neither 0 nor the predefined
  // root constant.
  EXPECT_NE(Reg.CurrentKey(), 0u);
  EXPECT_NE(Reg.CurrentKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(Reg.CurrentPath(), "");
  Reg.CloseKey();
  ASSERT_TRUE(Reg.OpenKey("Software", true));
  // With a key open, the empty name is still joined on with a separator, which is why the path
  // ends in a backslash.
  ASSERT_TRUE(Reg.OpenKey("", true));
  EXPECT_EQ(Reg.CurrentPath(), "Software\\");
}

TEST_F(MyRegistry, MissingKeyWithoutCreateKeepsTheCurrentKey)
{
  ASSERT_TRUE(Reg.OpenKey("Software", true));
  // Kept to prove that a failed open leaves both the handle and the path alone, so later calls
  // still work on Software.
  const HKEY current = Reg.CurrentKey();
  EXPECT_FALSE(Reg.OpenKey("Missing\\Deeper", false));
  EXPECT_EQ(Reg.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Reg.LastErrorMsg().isEmpty());
  EXPECT_EQ(Reg.CurrentKey(), current);
  EXPECT_EQ(Reg.CurrentPath(), "Software");
  // Relative to Software, so this looks for Software\Missing: the failed open must not leave the
  // first part of the path behind.
  EXPECT_FALSE(Reg.KeyExists("Missing"));
}

TEST_F(MyRegistry, NamesAreCaseInsensitiveAndCasePreserving)
{
  ASSERT_TRUE(Reg.OpenKey("Software\\Hollin", true));
  Reg.WriteString("RecentHosts", "x");
  EXPECT_EQ(Reg.ReadString("recenthosts"), "x");
  // Writing under another spelling replaces the data of the existing value but keeps the name it
  // was created with, so the list still holds one entry.
  Reg.WriteString("RECENTHOSTS", "y");
  QStringList names;
  Reg.GetValueNames(names);
  EXPECT_EQ(names, QStringList{"RecentHosts"});
  Reg.CloseKey();
  EXPECT_TRUE(Reg.OpenKey("SOFTWARE\\hollin", false));
  EXPECT_EQ(Reg.ReadString("RecentHosts"), "y");
  // A lone backslash opens the root. The key is still listed as Software although it was last
  // opened as SOFTWARE.
  ASSERT_TRUE(Reg.OpenKey("\\", false));
  Reg.GetKeyNames(names);
  EXPECT_EQ(names, QStringList{"Software"});
}

TEST_F(MyRegistry, SubKeysInNameOrderValuesInCreationOrder)
{
  ASSERT_TRUE(Reg.OpenKey("k", true));
  // Each name becomes both a subkey and a value, in an order that is not alphabetical, so the two
  // listings below must differ: keys come back sorted, values as they were written.
  for (const char* name : {"zeta", "Alpha", "mid"}) {
    ASSERT_TRUE(Reg.CreateKey(name));
    Reg.WriteInteger(name, 1);
  }
  QStringList names;
  Reg.GetKeyNames(names);
  EXPECT_EQ(names, (QStringList{"Alpha", "mid", "zeta"}));
  Reg.GetValueNames(names);
  EXPECT_EQ(names, (QStringList{"zeta", "Alpha", "mid"}));
  EXPECT_TRUE(Reg.HasSubKeys());
  TRegKeyInfo info;
  ASSERT_TRUE(Reg.GetKeyInfo(info));
  EXPECT_EQ(info.NumSubKeys, 3);
  EXPECT_EQ(info.NumValues, 3);
  // The longest name is Alpha with 5 characters, and every value is an integer of 4 bytes. Lengths
  // of names count characters, not bytes.
  EXPECT_EQ(info.MaxSubKeyLen, 5);
  EXPECT_EQ(info.MaxValueLen, 5);
  EXPECT_EQ(info.MaxDataLen, 4);
  EXPECT_GT(info.FileTime, 0u);
}

TEST_F(MyRegistry, CreateKeyMakesParentsAndRaisesWithTheKeyAsPassed)
{
  // The missing parents a and a\b are made on the way. Unlike OpenKey, CreateKey leaves no key
  // open, so the current handle stays 0.
  EXPECT_TRUE(Reg.CreateKey("\\a\\b\\c"));
  EXPECT_EQ(Reg.CurrentKey(), 0u);
  EXPECT_TRUE(Reg.KeyExists("a\\b\\c"));
  // One character more than the 255 a registry key name may have. The message must repeat the
  // whole path as the caller wrote it, including the leading backslash.
  const QString longName = QString(256, 'n');
  EXPECT_EQ(Message([&] { Reg.CreateKey("\\a\\" + longName); }), "Failed to create key \\a\\" + longName);
}

TEST_F(MyRegistry, EmptyStringTakesTwoBytes)
{
  ASSERT_TRUE(Reg.OpenKey("k", true));
  // Only the terminator is stored, one UTF-16 unit of 2 bytes. A missing value also reads as "",
  // so a caller that must tell the two apart needs GetDataSize, which gives 2 here and -1 for the
  // missing one.
  Reg.WriteString("e", "");
  EXPECT_EQ(Reg.GetDataSize("e"), 2);
  EXPECT_EQ(Reg.GetDataType("e"), rdString);
  EXPECT_EQ(Reg.ReadString("e"), "");
  EXPECT_EQ(Reg.ReadString("missing"), "");
  EXPECT_EQ(Reg.GetDataSize("missing"), -1);
  EXPECT_EQ(Reg.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Reg.GetDataType("missing"), rdUnknown);
}

TEST_F(MyRegistry, TypedValuesRoundTrip)
{
  ASSERT_TRUE(Reg.OpenKey("k", true));
  Reg.WriteString("s", QStringLiteral("h\u00e9llo"));
  Reg.WriteExpandString("x", "%HOME%");
  // The text a, NUL, b, NUL is 4 units or 8 bytes, and the terminator that closes the list makes
  // the 10 bytes checked below. ReadString stops at the first NUL and returns only "a".
  Reg.WriteMultiString("m", QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0));
  Reg.WriteInteger("i", -5);
  Reg.WriteBool("b", true);
  Reg.WriteFloat("f", 2.5);
  Reg.WriteCurrency("c", -15000);
  // Day number and day fraction are stored as one value. ReadDate and ReadTime both return it
  // whole, so neither cuts off the part its name leaves out.
  Reg.WriteDateTime("d", 45000.25);
  const char bytes[] = {1, 2, 3};
  Reg.WriteBinaryData("bin", bytes, 3);

  EXPECT_EQ(Reg.ReadString("s"), QStringLiteral("h\u00e9llo"));
  // Five characters and the terminator are 6 UTF-16 units, hence 12 bytes; the accented letter
  // takes one unit like the others.
  EXPECT_EQ(Reg.GetDataSize("s"), 12);
  EXPECT_EQ(Reg.ReadString("x"), "%HOME%");
  EXPECT_EQ(RawType("x"), REG_EXPAND_SZ);
  EXPECT_EQ(Reg.ReadString("m"), "a");
  EXPECT_EQ(Reg.GetDataSize("m"), 10);
  EXPECT_EQ(Reg.ReadInteger("i"), -5);
  EXPECT_TRUE(Reg.ReadBool("b"));
  EXPECT_EQ(Reg.ReadFloat("f"), 2.5);
  EXPECT_EQ(Reg.ReadCurrency("c"), -15000);
  EXPECT_EQ(Reg.ReadDate("d"), 45000.25);
  EXPECT_EQ(Reg.ReadTime("d"), 45000.25);
  // The buffer is larger than the value, so the result must be the 3 bytes stored and not the size
  // offered. A missing value gives 0 and raises nothing.
  char out[8] = {};
  EXPECT_EQ(Reg.ReadBinaryData("bin", out, sizeof out), 3);
  EXPECT_EQ(QByteArray(out, 3), QByteArray(bytes, 3));
  EXPECT_EQ(Reg.ReadBinaryData("missing", out, sizeof out), 0);
}

// Selects the reader for a row. The binary one gets a buffer of 4 bytes, so rows can go over its
// size.
enum TReadKind { rk_String, rk_Integer, rk_Float, rk_Binary4 };

struct TReadCase {
  const char* Name;
  DWORD Type;
  QByteArray Data;
  TReadKind Read;
  // Compared with the whole message, so an empty text means that the read must succeed; the value
  // read is not checked.
  const char* Error;  // the message raised, or empty
};

class MyRegistryReadChecks : public MyRegistry, public testing::WithParamInterface<TReadCase> {};

TEST_P(MyRegistryReadChecks, CheckTypeAndSize)
{
  const TReadCase& c = GetParam();
  ASSERT_TRUE(Reg.OpenKey("k", true));
  // Written past the typed methods, because the rows need types and sizes that do not fit the
  // reader.
  SetRaw("v", c.Type, c.Data);
  char buffer[4];
  const QString message = Message([&] {
    switch (c.Read) {
      case rk_String: Reg.ReadString("v"); break;
      case rk_Integer: Reg.ReadInteger("v"); break;
      case rk_Float: Reg.ReadFloat("v"); break;
      case rk_Binary4: Reg.ReadBinaryData("v", buffer, sizeof buffer); break;
    }
  });
  EXPECT_EQ(message, QString::fromLatin1(c.Error));
}

// For integers and floats the two messages separate two failures. Data larger than the 4 or 8
// bytes wanted can't be fetched at all and gives "Failed to get data", as with the 6-byte string
// or the 12-byte float. Data that fits but has the wrong type or size gives "Invalid data type",
// as with the 4-byte string read as an integer. Binary reads differ: 5 bytes for a buffer of 4
// count as an invalid type. Binary reads accept REG_NONE, and string reads accept an empty binary
// value.
INSTANTIATE_TEST_SUITE_P(
    Values, MyRegistryReadChecks,
    testing::Values(
        TReadCase{"IntegerOfShortString", REG_SZ, QByteArray("a\0\0\0", 4), rk_Integer, "Invalid data type for 'v'"},
        TReadCase{"IntegerOfLongString", REG_SZ, QByteArray("abc\0\0\0", 6), rk_Integer, "Failed to get data for 'v'"},
        TReadCase{"IntegerOfDword", REG_DWORD, QByteArray("\xFF\xFF\xFF\xFF", 4), rk_Integer, ""},
        TReadCase{"IntegerOfQword", REG_QWORD, QByteArray(8, '\1'), rk_Integer, "Failed to get data for 'v'"},
        TReadCase{"FloatOfFourBytes", REG_BINARY, QByteArray(4, '\0'), rk_Float, "Invalid data type for 'v'"},
        TReadCase{"FloatOfTwelveBytes", REG_BINARY, QByteArray(12, '\0'), rk_Float, "Failed to get data for 'v'"},
        TReadCase{"FloatOfEightBytes", REG_BINARY, QByteArray(8, '\0'), rk_Float, ""},
        TReadCase{"FloatOfEightByteQword", REG_QWORD, QByteArray(8, '\0'), rk_Float, "Invalid data type for 'v'"},
        TReadCase{"StringOfDword", REG_DWORD, QByteArray(4, '\1'), rk_String, "Invalid data type for 'v'"},
        TReadCase{"StringOfOneByte", REG_SZ, QByteArray(1, 'a'), rk_String, "Failed to get data for 'v'"},
        TReadCase{"StringOfEmptyBinary", REG_BINARY, QByteArray(), rk_String, ""},
        TReadCase{"BinaryLargerThanBuffer", REG_BINARY, QByteArray(5, '\0'), rk_Binary4, "Invalid data type for 'v'"},
        TReadCase{"BinaryOfString", REG_SZ, QByteArray("a\0\0\0", 4), rk_Binary4, "Invalid data type for 'v'"},
        TReadCase{"BinaryOfNone", REG_NONE, QByteArray(4, '\0'), rk_Binary4, ""}),
    [](const auto& row) { return std::string(row.param.Name); });

struct TAsStringCase {
  const char* Name;
  DWORD Type;
  QByteArray Data;
  // Asks for the "dword:" or "hex:" marker in front of the text; strings come out the same without
  // regard to it.
  bool Prefix;
  const char* Text;
};

class MyRegistryDataAsString : public MyRegistry, public testing::WithParamInterface<TAsStringCase> {};

TEST_P(MyRegistryDataAsString, FormatsByType)
{
  const TAsStringCase& c = GetParam();
  ASSERT_TRUE(Reg.OpenKey("k", true));
  SetRaw("v", c.Type, c.Data);
  EXPECT_EQ(Reg.GetDataAsString("v", c.Prefix), QString::fromLatin1(c.Text));
}

// The bytes 1A 00 00 00 are little-endian, so the prefixed form prints 0000001A. Without the
// prefix a DWORD is a signed decimal, and four FF bytes give -1. Other non-string types print
// their bytes in stored order, so a QWORD of 1 starts with 01. A multi-string shows only its first
// part, and an empty value gives no text, not even the prefix.
INSTANTIATE_TEST_SUITE_P(
    Values, MyRegistryDataAsString,
    testing::Values(
        TAsStringCase{"DwordPrefixed", REG_DWORD, QByteArray("\x1A\0\0\0", 4), true, "dword:0000001A"},
        TAsStringCase{"DwordPlain", REG_DWORD, QByteArray("\xFF\xFF\xFF\xFF", 4), false, "-1"},
        TAsStringCase{"BinaryPrefixed", REG_BINARY, QByteArray("\x0A\xFF\x10", 3), true, "hex:0A,FF,10"},
        TAsStringCase{"BinaryPlain", REG_BINARY, QByteArray("\x0A\xFF\x10", 3), false, "0A,FF,10"},
        TAsStringCase{"QwordIsHex", REG_QWORD, QByteArray("\1\0\0\0\0\0\0\0", 8), true, "hex:01,00,00,00,00,00,00,00"},
        TAsStringCase{"MultiStringFirstOnly", REG_MULTI_SZ, QByteArray("a\0\0\0b\0\0\0\0\0", 10), true, "a"},
        TAsStringCase{"EmptyBinary", REG_BINARY, QByteArray(), true, ""}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(MyRegistry, DeleteKeyRemovesTheWholeTree)
{
  ASSERT_TRUE(Reg.OpenKey("top\\a\\b\\c", true));
  Reg.WriteInteger("v", 1);
  // Gives a a second branch beside b\c, so the deletion has to cover siblings as well as depth.
  ASSERT_TRUE(Reg.OpenKey("\\top\\a\\d", true));
  // The key to delete is named relative to the current one, so its parent has to be opened first.
  // That parent must stay open and keep its path afterwards.
  ASSERT_TRUE(Reg.OpenKey("\\top", false));
  EXPECT_TRUE(Reg.DeleteKey("a"));
  EXPECT_EQ(Reg.CurrentPath(), "top");
  EXPECT_FALSE(Reg.KeyExists("a"));
  EXPECT_FALSE(Reg.HasSubKeys());
  // Deleting a key that is already gone reports failure through the result and LastError, without
  // raising.
  EXPECT_FALSE(Reg.DeleteKey("a"));
  EXPECT_EQ(Reg.LastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(MyRegistry, MoveKeyCopiesTheTreeAndKeepsRawTypes)
{
  ASSERT_TRUE(Reg.OpenKey("\\a", true));
  // The empty name is the key's default value, which has to be copied like a named one.
  Reg.WriteString("", "default");
  Reg.WriteInteger("i", 7);
  // TMyRegistry is given no QWORD through its writers here, so the raw type shows that the copy
  // does not convert data.
  SetRaw("q", REG_QWORD, QByteArray(8, '\2'));
  SetRaw("empty", REG_BINARY, QByteArray());
  ASSERT_TRUE(Reg.OpenKey("\\a\\sub\\deeper", true));
  Reg.WriteString("s", "x");
  Reg.CloseKey();

  // The last argument asks for the source to be removed after the copy. The key was closed above,
  // so both names count from the root.
  Reg.MoveKey("a", "b", true);
  EXPECT_FALSE(Reg.KeyExists("a"));
  ASSERT_TRUE(Reg.OpenKey("b", false));
  EXPECT_EQ(Reg.ReadString(""), "default");
  EXPECT_EQ(Reg.ReadInteger("i"), 7);
  EXPECT_EQ(RawType("q"), REG_QWORD);
  // A value of zero bytes does not arrive in the target, unlike the others; code that uses empty
  // values as markers can't count on them after a move.
  EXPECT_FALSE(Reg.ValueExists("empty"));
  ASSERT_TRUE(Reg.OpenKey("sub\\deeper", false));
  EXPECT_EQ(Reg.ReadString("s"), "x");
}

TEST_F(MyRegistry, MoveKeyChangesNothingWhenItCannot)
{
  ASSERT_TRUE(Reg.OpenKey("\\a", true));
  Reg.WriteInteger("i", 1);
  ASSERT_TRUE(Reg.OpenKey("\\b", true));
  Reg.WriteInteger("j", 2);
  Reg.CloseKey();
  // MoveKey has no result and raises nothing in these cases, so a caller learns of a refusal only
  // by looking at the keys afterwards.
  Reg.MoveKey("a", "b", true);  // target exists
  Reg.MoveKey("missing", "c", true);
  Reg.MoveKey("a", "a\\inner", true);  // into its own tree
  EXPECT_TRUE(Reg.KeyExists("a"));
  EXPECT_FALSE(Reg.KeyExists("c"));
  EXPECT_FALSE(Reg.KeyExists("a\\inner"));
  ASSERT_TRUE(Reg.OpenKey("b", false));
  // Had the refused move merged the two keys, the value i of a would now appear in b.
  EXPECT_FALSE(Reg.ValueExists("i"));
  // With false the source stays, which makes the call a plain copy.
  Reg.MoveKey("\\a", "\\copy", false);
  EXPECT_TRUE(Reg.KeyExists("\\a"));
  EXPECT_TRUE(Reg.KeyExists("\\copy"));
}

struct TSelfMove {
  const char* Name;
  const char* Current;  // the key open when MoveKey runs, or "" for none
  const char* Old;
  const char* New;
};

// Each row names the same key, or a place below it, in a different way, so a comparison of the two
// strings as written would miss some of them.
class MyRegistrySelfMove : public MyRegistry, public testing::WithParamInterface<TSelfMove> {};

// However the two names are written, a key never moves into its own tree.
TEST_P(MyRegistrySelfMove, DoesNothing)
{
  ASSERT_TRUE(Reg.OpenKey("\\A\\Inner", true));
  Reg.WriteInteger("i", 1);
  Reg.CloseKey();
  // Tests the first character: an empty text means that the names are resolved with no key open.
  if (*GetParam().Current) {
    ASSERT_TRUE(Reg.OpenKey(GetParam().Current, false));
  }
  Reg.MoveKey(GetParam().Old, GetParam().New, true);
  Reg.CloseKey();
  QStringList top;
  ASSERT_TRUE(Reg.OpenKey("\\", false));
  Reg.GetKeyNames(top);
  // An exact list, so a stray copy at the top such as X is caught as well as the loss of A. The
  // same check follows one level down, and then the value itself.
  EXPECT_EQ(top, QStringList{"A"});
  QStringList below;
  ASSERT_TRUE(Reg.OpenKey("\\A", false));
  Reg.GetKeyNames(below);
  EXPECT_EQ(below, QStringList{"Inner"});
  ASSERT_TRUE(Reg.OpenKey("\\A\\Inner", false));
  EXPECT_EQ(Reg.ReadInteger("i"), 1);
}

// With \A open, an old name of "" means A itself, and the new name B means A\B, which lies inside
// it. Likewise \A\Inner and Inner\Copy are an absolute and a relative way into the same tree. A
// trailing backslash or another letter case must not hide that either.
INSTANTIATE_TEST_SUITE_P(Names, MyRegistrySelfMove,
                         testing::Values(TSelfMove{"TrailingBackslash", "", "\\A\\", "\\A\\B\\C"},
                                         TSelfMove{"OtherCase", "", "\\A", "\\a\\B"},
                                         TSelfMove{"FromTheRoot", "", "\\", "\\X"},
                                         TSelfMove{"FromTheRootRelative", "", "", "X"},
                                         TSelfMove{"CurrentKeyItself", "\\A", "", "B"},
                                         TSelfMove{"RelativeUnderCurrent", "\\A", "Inner", "Inner\\Deeper"},
                                         TSelfMove{"ItselfByTwoNames", "\\A", "\\A\\Inner", "Inner\\Copy"}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(MyRegistry, RenameValue)
{
  ASSERT_TRUE(Reg.OpenKey("k", true));
  SetRaw("old", REG_QWORD, QByteArray(8, '\3'));
  Reg.WriteInteger("taken", 1);
  // The new name is in use, so nothing happens: the old value stays and the other keeps its 1. No
  // error is raised.
  Reg.RenameValue("old", "taken");
  EXPECT_TRUE(Reg.ValueExists("old"));
  EXPECT_EQ(Reg.ReadInteger("taken"), 1);
  Reg.RenameValue("old", "new");
  EXPECT_FALSE(Reg.ValueExists("old"));
  // Renaming carries the raw type and all 8 bytes over, so types without a typed writer survive
  // it.
  EXPECT_EQ(RawType("new"), REG_QWORD);
  EXPECT_EQ(Reg.GetDataSize("new"), 8);
}

TEST_F(MyRegistry, ReadOnlyOpensAndHandleAccess)
{
  ASSERT_TRUE(Reg.OpenKey("k", true));
  Reg.CloseKey();
  // The 64-bit view flag is added to see that a read-only open swaps the access rights for
  // KEY_READ but keeps the flag.
  Reg.SetAccess(KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  ASSERT_TRUE(Reg.OpenKeyReadOnly("k"));
  EXPECT_EQ(Reg.Access(), KEY_READ | KEY_WOW64_64KEY);
  EXPECT_EQ(Message([&] { Reg.WriteString("v", "x"); }), "Failed to set data for 'v'");
  EXPECT_EQ(Reg.LastError(), ERROR_ACCESS_DENIED);
  // Under the same read-only handle a write raises, while a deletion returns false; both leave
  // ERROR_ACCESS_DENIED.
  EXPECT_FALSE(Reg.DeleteValue("v"));
  EXPECT_EQ(Reg.LastError(), ERROR_ACCESS_DENIED);
  Reg.CloseKey();
  // The message is the same as for the read-only key, so only LastError tells that no key is open.
  EXPECT_EQ(Message([&] { Reg.WriteString("v", "x"); }), "Failed to set data for 'v'");
  EXPECT_EQ(Reg.LastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MyRegistry, KeyDeletedUnderAnOpenHandle)
{
  ASSERT_TRUE(Reg.OpenKey("k", true));
  // A second object with its own state, so Reg is not told that its key has gone. Its next write
  // must fail with ERROR_KEY_DELETED instead of bringing the key back.
  TMyRegistry other;
  ASSERT_TRUE(other.DeleteKey("k"));
  EXPECT_EQ(Message([&] { Reg.WriteString("v", "x"); }), "Failed to set data for 'v'");
  EXPECT_EQ(Reg.LastError(), ERROR_KEY_DELETED);
  EXPECT_FALSE(Reg.LastErrorMsg().isEmpty());
}

TEST_F(MyRegistry, RootKeysAndNames)
{
  // The last row is no known root and has an empty name; setting it is accepted all the same.
  const std::pair<HKEY, const char*> names[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                                                {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                                                {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                                                {HKEY_USERS, "HKEY_USERS"},
                                                {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
                                                {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
                                                {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
                                                {0x1234, ""}};
  for (const auto& [root, name] : names) {
    Reg.SetRootKey(root);
    EXPECT_EQ(Reg.RootKeyName(), QString::fromLatin1(name));
  }
  Reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(Reg.OpenKey("k", true));
  // Changing the root closes the open key, since its handle belongs to the old root. Keys of one
  // root are not seen under another, and k is found again after switching back.
  Reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_EQ(Reg.CurrentKey(), 0u);
  EXPECT_FALSE(Reg.KeyExists("k"));
  Reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(Reg.KeyExists("k"));
  // The data of this root lies in a database file named after it, in the test's folder.
  EXPECT_TRUE(QFile::exists(Dir() + "/HKEY_LOCAL_MACHINE.db"));
}

TEST_F(MyRegistry, RemoteAndHiveOperationsAreNotSupported)
{
  EXPECT_FALSE(Reg.RegistryConnect("\\\\elsewhere"));
  EXPECT_EQ(Reg.LastError(), ERROR_NOT_SUPPORTED);
  // The refused connection must leave the root as it was.
  EXPECT_EQ(Reg.RootKeyName(), "HKEY_CURRENT_USER");
  // All of these return false instead of raising, and LastError is read after the last of them.
  EXPECT_FALSE(Reg.LoadKey("x", "file"));
  EXPECT_FALSE(Reg.UnLoadKey("x"));
  EXPECT_FALSE(Reg.ReplaceKey("x", "file", "backup"));
  EXPECT_EQ(Reg.LastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(Reg.LastErrorMsg(), "The request is not supported.");
}

TEST_F(MyRegistry, SaveKeyAndRestoreKey)
{
  ASSERT_TRUE(Reg.OpenKey("\\k\\sub", true));
  Reg.WriteString("s", "saved");
  Reg.CloseKey();
  const QString file = Dir() + "/k.reg";
  // Runs before the real save on purpose: SaveKey refuses a file that exists, so a file left by
  // this failure would make the next line fail.
  EXPECT_FALSE(Reg.SaveKey("missing", file));
  ASSERT_TRUE(Reg.SaveKey("k", file));
  EXPECT_FALSE(Reg.SaveKey("k", file));
  EXPECT_EQ(Reg.LastError(), ERROR_ALREADY_EXISTS);

  ASSERT_TRUE(Reg.OpenKey("\\k\\sub", false));
  Reg.WriteString("s", "changed");
  Reg.WriteString("extra", "x");
  // The changes since the save are of three kinds: a value altered, a value added and a key added.
  // Restoring must undo each one, so it replaces the tree and does not merge into it.
  ASSERT_TRUE(Reg.OpenKey("\\k\\other", true));
  Reg.CloseKey();

  ASSERT_TRUE(Reg.RestoreKey("k", file));
  EXPECT_FALSE(Reg.KeyExists("k\\other"));
  ASSERT_TRUE(Reg.OpenKey("k\\sub", false));
  EXPECT_EQ(Reg.ReadString("s"), "saved");
  EXPECT_FALSE(Reg.ValueExists("extra"));
  Reg.CloseKey();
  EXPECT_FALSE(Reg.RestoreKey("k", Dir() + "/none.reg"));
  EXPECT_EQ(Reg.LastError(), ERROR_FILE_NOT_FOUND);
}

using RegApi = TRegistryFixture;

TEST_F(RegApi, QueryValueBufferSizesAndBadArguments)
{
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "k", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const uint8_t data[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(RegSetValueExW(key, "v", REG_BINARY, data, 5), ERROR_SUCCESS);
  uint8_t buffer[8] = {};
  // The size goes in as the room in the buffer and comes out as the size of the data. Offering 4
  // for 5 bytes gives ERROR_MORE_DATA and sets it to 5, so the same call succeeds when repeated.
  DWORD size = 4, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, "v", &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueExW(key, "v", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(RegQueryValueExW(key, "none", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // One trailing backslash is allowed in a name. An empty name would mean the root itself, which
  // can't be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "k\\"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  // An empty part between two backslashes makes the path invalid. The handle was closed above, so
  // closing it again after this failed open must be refused too.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "a\\\\b", 0, KEY_READ, &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_DYN_DATA, "", 0, KEY_READ, &key), ERROR_NOT_SUPPORTED);
}

}  // namespace
