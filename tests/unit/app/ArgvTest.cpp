/*
 * Checks how raw argv bytes become a QStringList, and that the result goes through the
 * command-line grammar unharmed. The table covers valid UTF-8 and several kinds of invalid bytes,
 * and each row is also fed to ProcessCommandLine with a fresh fake target. Separate tests cover
 * the program name, odd argument counts, empty arguments and a very long one.
 */
#include "FakeTarget.h"
#include "TestArgv.h"

#include "cmdline/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TArgvCase {
  const char* name;
  std::string bytes;     // one argument after the program name
  const char16_t* text;  // what it decodes to
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const TArgvCase& c, std::ostream* os)
{
  *os << c.name;
}

class TArgvDecoding : public testing::TestWithParam<TArgvCase> {};

TEST_P(TArgvDecoding, DecodesUtf8AndReplacesInvalidBytes)
{
  const TArgvCase& c = GetParam();
  TTestArgv argv({c.bytes});
  const QStringList arguments = ArgumentsFromArgv(argv.Argc(), argv.Argv());

  ASSERT_EQ(arguments.size(), 1);
  EXPECT_EQ(arguments[0], QString::fromUtf16(c.text));
  // Whatever came in, the grammar takes it as a host like any other argument.
  TFakeTarget target;
  EXPECT_TRUE(ProcessCommandLine(arguments, target));
  EXPECT_EQ(target.Host, arguments[0]);
}

// Each invalid byte gets its own U+FFFD: E2 82 without its third byte gives two, the encoded
// surrogate ED A0 80 three. The overlong C0 AF must not turn into a slash.
INSTANTIATE_TEST_SUITE_P(Bytes, TArgvDecoding,
                         testing::Values(TArgvCase{"Ascii", "127.0.0.1", u"127.0.0.1"},
                                         TArgvCase{"Utf8", "h\xC3\xB6st", u"h\u00F6st"},
                                         TArgvCase{"FourByteUtf8", "\xF0\x9F\x98\x80", u"\U0001F600"},
                                         TArgvCase{"LoneContinuationByte", "a\x80z", u"a\uFFFDz"},
                                         TArgvCase{"TruncatedSequence", "a\xE2\x82", u"a\uFFFD\uFFFD"},
                                         TArgvCase{"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                                         TArgvCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                                         TArgvCase{"ByteFF", "\xFF", u"\uFFFD"}),
                         [](const testing::TestParamInfo<TArgvCase>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

TEST(ArgvDecoding, ProgramNameIsNotAnArgument)
{
  // The program name looks like a host, so counting it as an argument would show up here.
  TTestArgv argv({}, "127.0.0.1");
  EXPECT_TRUE(ArgumentsFromArgv(argv.Argc(), argv.Argv()).isEmpty());
  EXPECT_TRUE(ArgumentsFromArgv(0, argv.Argv()).isEmpty());
  // With a negative count the null pointer must not be read.
  EXPECT_TRUE(ArgumentsFromArgv(-1, nullptr).isEmpty());
}

TEST(ArgvDecoding, KeepsOrderAndEmptyArguments)
{
  TTestArgv argv({"-h:a", "", "b"});
  EXPECT_EQ(ArgumentsFromArgv(argv.Argc(), argv.Argv()), (QStringList{"-h:a", "", "b"}));
}

TEST(ArgvDecoding, OverLongArgumentIsKeptWhole)
{
  TTestArgv argv({"-h:" + std::string(1 << 20, 'x')});
  TFakeTarget target;
  // The result is false here, unlike for a bare host, yet the host is still set. Its expected
  // size, 1048576, leaves out the "-h:" prefix.
  EXPECT_FALSE(ProcessCommandLine(ArgumentsFromArgv(argv.Argc(), argv.Argv()), target));
  EXPECT_EQ(target.Host.size(), 1 << 20);
}

}  // namespace
