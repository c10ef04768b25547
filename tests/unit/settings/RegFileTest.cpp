/*
 * Checks the reading and writing of registry export text in both directions. ParseRegFile turns
 * bytes into keys with their values, or into an error with a line number; FormatRegFile turns keys
 * back into text, and EncodeRegFile makes the bytes of a file from it. One sample covers the
 * accepted syntax and encodings, a built key covers data that is awkward to write as text, and a
 * table covers the refusals.
 */
#include "settings/RegData.h"
#include "settings/RegFile.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QByteArray Utf16(const QString& text)
{
  return EncodeRegFile(text);
}

const QString Sample = QStringLiteral(
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\lab]\r\n"
    "\"HostName\"=\"127.0.0.1\"\r\n"
    "\"Size\"=dword:00000064\r\n"
    "@=\"a \\\"quoted\\\" \\\\ text\"\r\n"
    "\"Bin\"=hex:01,02,\\\r\n"
    "  03\r\n"
    "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[-HKCU\\Software\\Old]\r\n");

TEST(RegFile, ParsesEveryKindOfLine)
{
  TRegFileContent content;
  TRegFileError error;
  // The streamed text appears only on failure and shows where the parser stopped.
  ASSERT_TRUE(ParseRegFile(Utf16(Sample), content, error)) << error.Line << ": " << error.Message.toStdString();
  ASSERT_EQ(content.size(), 2u);
  const TRegFileKey& lab = content[0];
  EXPECT_EQ(lab.Root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(lab.Path, "Software\\Hollin\\Elant\\Profiles\\lab");
  // The continued Bin line counts as one value, and the deletion of Gone is an entry too, marked
  // by its Delete flag.
  ASSERT_EQ(lab.Values.size(), 6u);
  EXPECT_EQ(lab.Values[0].Type, REG_SZ);
  EXPECT_EQ(lab.Values[0].Data, StringToRegData("127.0.0.1"));
  // The text 00000064 is a hexadecimal number, stored with its lowest byte first: 64 00 00 00.
  EXPECT_EQ(lab.Values[1].Data, QByteArray("\x64\0\0\0", 4));
  // An @ stands for the key's default value, whose name is empty.
  EXPECT_EQ(lab.Values[2].Name, "");
  EXPECT_EQ(RegDataToString(lab.Values[2].Data), "a \"quoted\" \\ text");
  EXPECT_EQ(lab.Values[3].Data, QByteArray("\1\2\3", 3));
  EXPECT_EQ(lab.Values[4].Type, REG_QWORD);
  EXPECT_TRUE(lab.Values[5].Delete);
  EXPECT_TRUE(content[1].Delete);
  EXPECT_EQ(content[1].Root, HKEY_CURRENT_USER);
}

TEST(RegFile, Utf8WithAndWithoutBomReadsTheSame)
{
  TRegFileContent a, b, c;
  TRegFileError error;
  ASSERT_TRUE(ParseRegFile(Utf16(Sample), a, error));
  ASSERT_TRUE(ParseRegFile(Sample.toUtf8(), b, error));
  // Changes two things at once, adding a byte order mark and using bare LF line ends. Comparing
  // the formatted text avoids comparing the structures field by field.
  ASSERT_TRUE(ParseRegFile("\xEF\xBB\xBF" + QString(Sample).replace("\r\n", "\n").toUtf8(), c, error));
  EXPECT_EQ(FormatRegFile(a), FormatRegFile(b));
  EXPECT_EQ(FormatRegFile(a), FormatRegFile(c));
}

TEST(RegFile, FormatThenParseGivesTheSameBytes)
{
  TRegFileKey key{HKEY_CURRENT_USER, "Software\\Hollin\\Elant", false, 0, {}};
  QByteArray longBinary;
  // The cast wraps after 255, so every byte value occurs and the first 44 come twice. At this
  // length the hex data has to be split over several lines.
  for (int i = 0; i < 300; ++i) longBinary += static_cast<char>(i);
  // The strings with line breaks, without a terminator or with an odd number of bytes, and the
  // DWORD of 2 bytes, test whether the writer keeps the exact bytes where the plain quoted or
  // dword form could lose them. Types without a name of their own and empty data must come back as
  // well.
  key.Values = {{"RecentHosts", false, REG_SZ, StringToRegData("a\r\nb\r\n")},
                {"Plain", false, REG_SZ, StringToRegData(QStringLiteral("caf\u00e9 \"x\" \\"))},
                {"NoNul", false, REG_SZ, QByteArray("ab", 2)},
                {"Odd", false, REG_SZ, QByteArray("abc", 3)},
                {"ShortDword", false, REG_DWORD, QByteArray("\1\2", 2)},
                {"Dword", false, REG_DWORD, QByteArray("\xFF\xFF\xFF\xFF", 4)},
                {"Long", false, REG_BINARY, longBinary},
                {"Empty", false, REG_NONE, QByteArray()},
                {"Odd type", false, 0x12345678, QByteArray("z", 1)},
                {"", false, REG_EXPAND_SZ, StringToRegData("%PATH%")}};
  const TRegFileContent content{key};
  const QString text = FormatRegFile(content);
  // Lines are measured without their CR LF, so a continuation backslash counts towards the 80.
  for (const QString& line : text.split("\r\n")) EXPECT_LE(line.size(), 80) << line.toStdString();

  TRegFileContent back;
  TRegFileError error;
  ASSERT_TRUE(ParseRegFile(EncodeRegFile(text), back, error)) << error.Line << ": " << error.Message.toStdString();
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].Values.size(), key.Values.size());
  for (size_t i = 0; i < key.Values.size(); ++i) {
    EXPECT_EQ(back[0].Values[i].Name, key.Values[i].Name);
    EXPECT_EQ(back[0].Values[i].Type, key.Values[i].Type) << key.Values[i].Name.toStdString();
    EXPECT_EQ(back[0].Values[i].Data, key.Values[i].Data) << key.Values[i].Name.toStdString();
  }
  // Formatting what was read gives the same text, so repeated export and import does not drift.
  EXPECT_EQ(FormatRegFile(back), text);
}

struct TBadCase {
  const char* Name;
  QByteArray Bytes;
  // Counted from 1; 0 means that the bytes could not be read as text at all, so there is no line
  // to name.
  int Line;
};

class RegFileErrors : public testing::TestWithParam<TBadCase> {};

TEST_P(RegFileErrors, NameTheLine)
{
  TRegFileContent content;
  TRegFileError error;
  EXPECT_FALSE(ParseRegFile(GetParam().Bytes, content, error));
  EXPECT_EQ(error.Line, GetParam().Line) << error.Message.toStdString();
  EXPECT_FALSE(error.Message.isEmpty());
  // Nothing is handed out after an error, even if valid sections came before the bad line, so a
  // caller can't apply half a file.
  EXPECT_TRUE(content.empty());
}

const QByteArray H = "Windows Registry Editor Version 5.00\n\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, RegFileErrors,
    testing::Values(TBadCase{"Empty", "", 1}, TBadCase{"NoHeader", "REGEDIT4\n[HKLM\\a]\n", 1},
                    TBadCase{"Utf16WithoutBom", QByteArray("W\0i\0n\0", 6), 0}, TBadCase{"BadUtf8", "\xC3\x28 text", 0},
                    TBadCase{"OddUtf16", QByteArray("\xFF\xFEW\0i", 5), 0},
                    TBadCase{"Binary",
                             QByteArray("\x7F"
                                        "ELF\0\1",
                                        6),
                             0},
                    TBadCase{"UnknownRoot", H + "[HKEY_NOWHERE\\a]\n", 3}, TBadCase{"NoRoot", H + "[]\n", 3},
                    TBadCase{"PerformanceRoot", H + "[HKEY_PERFORMANCE_DATA\\a]\n", 3},
                    TBadCase{"EmptyKeyName", H + "[HKLM\\a\\\\b]\n", 3},
                    TBadCase{"UnclosedSection", H + "[HKLM\\a\n", 3},
                    TBadCase{"LongKeyName", H + "[HKLM\\" + QByteArray(256, 'k') + "]\n", 3},
                    TBadCase{"DeleteRoot", H + "[-HKLM]\n", 3}, TBadCase{"ValueBeforeKey", H + "\"a\"=\"b\"\n", 3},
                    TBadCase{"LongValueName", H + "[HKLM\\a]\n\"" + QByteArray(16384, 'v') + "\"=\"b\"\n", 4},
                    TBadCase{"UnclosedQuote", H + "[HKLM\\a]\n\"a\"=\"b\n", 4},
                    TBadCase{"BadEscape", H + "[HKLM\\a]\n\"a\"=\"\\n\"\n", 4},
                    TBadCase{"TextAfterString", H + "[HKLM\\a]\n\"a\"=\"b\" c\n", 4},
                    TBadCase{"LongDword", H + "[HKLM\\a]\n\"a\"=dword:123456789\n", 4},
                    TBadCase{"BadDword", H + "[HKLM\\a]\n\"a\"=dword:xyz\n", 4},
                    TBadCase{"BadByte", H + "[HKLM\\a]\n\"a\"=hex:01,2g\n", 4},
                    TBadCase{"ThreeDigitByte", H + "[HKLM\\a]\n\"a\"=hex:123\n", 4},
                    TBadCase{"BadType", H + "[HKLM\\a]\n\"a\"=hex(zz):01\n", 4},
                    TBadCase{"BadByteOnContinuation", H + "[HKLM\\a]\n\"a\"=hex:01,\\\n  02,\\\n  0x\n", 6},
                    TBadCase{"EndsInsideContinuation", H + "[HKLM\\a]\n\"a\"=hex:01,\\", 4},
                    TBadCase{"NoEquals", H + "[HKLM\\a]\n\"a\" \"b\"\n", 4},
                    TBadCase{"StrayText", H + "[HKLM\\a]\nhello\n", 4},
                    TBadCase{"UnknownData", H + "[HKLM\\a]\n\"a\"=word:1\n", 4}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
