/*
 * Runs ProcessCommandLine on one argument list per table row and compares everything it left in a
 * fake target, so a switch that touches a field it should not fails as surely as one that does
 * nothing. The rows feed a single parameterized test through two instantiations: one takes the
 * switches mostly one by one, the other looks at how arguments override each other.
 */
#include "FakeTarget.h"

#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row: the arguments and the window state they leave behind (unset fields keep the markers).
struct TGrammarCase {
  // Becomes part of the test's name, so it must be unique within its instantiation and hold only
  // letters and digits, without spaces or dashes.
  const char* name;
  std::vector<const char16_t*> arguments;
  // The text markers differ from an empty string, so a row can tell a switch that stored an empty
  // value (-h alone expects u"") from one that stored nothing.
  const char16_t* host = u"<host>";
  const char16_t* size = u"<size>";
  const char16_t* interval = u"<interval>";
  // Neither position marker is 0, because 0 is what a non-numeric -x or -y stores; they also
  // differ from each other, so a mix-up of left and top shows.
  int32_t left = 7777;
  int32_t top = 8888;
  int32_t autoStart = 0;
};

class TGrammarTable : public testing::TestWithParam<TGrammarCase> {};

TEST_P(TGrammarTable, LeavesTheExpectedState)
{
  const TGrammarCase& c = GetParam();
  QStringList arguments;
  for (const char16_t* a : c.arguments) arguments.append(QString::fromUtf16(a));

  // A fresh target for each row, so no state carries over; its initial values have to match the
  // defaults of TGrammarCase.
  TFakeTarget target;
  const bool armed = ProcessCommandLine(arguments, target);

  EXPECT_EQ(target.Host, QString::fromUtf16(c.host));
  EXPECT_EQ(target.Size, QString::fromUtf16(c.size));
  EXPECT_EQ(target.Interval, QString::fromUtf16(c.interval));
  EXPECT_EQ(target.Left, c.left);
  EXPECT_EQ(target.Top, c.top);
  EXPECT_EQ(target.AutoStart, c.autoStart);
  // The return value follows from the final count: -a:-3 leaves -3 in the target but does not arm,
  // just like 0.
  EXPECT_EQ(armed, c.autoStart > 0);
}

std::string RowName(const testing::TestParamInfo<TGrammarCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Switches, TGrammarTable, testing::Values(
  TGrammarCase{.name = "NoArguments", .arguments = {}},
  TGrammarCase{.name = "EmptyArguments", .arguments = {u"", u""}},
  TGrammarCase{.name = "LoneDash", .arguments = {u"-"}},
  TGrammarCase{.name = "LoneSlash", .arguments = {u"/"}},
  TGrammarCase{.name = "PlainHostArmsOneSecond", .arguments = {u"127.0.0.1"}, .host = u"127.0.0.1", .autoStart = 1},
  TGrammarCase{.name = "PlainHostKeptWhole", .arguments = {u"my host:1=2"}, .host = u"my host:1=2", .autoStart = 1},
  TGrammarCase{.name = "HostWithColon", .arguments = {u"-h:127.0.0.2"}, .host = u"127.0.0.2"},
  TGrammarCase{.name = "HostWithoutColon", .arguments = {u"-h127.0.0.2"}, .host = u"127.0.0.2"},
  TGrammarCase{.name = "HostUpperCaseSlash", .arguments = {u"/H:127.0.0.2"}, .host = u"127.0.0.2"},
  TGrammarCase{.name = "EqualsSignKept", .arguments = {u"-h=127.0.0.2"}, .host = u"=127.0.0.2"},
  TGrammarCase{.name = "OnlyOneColonSkipped", .arguments = {u"-h::x"}, .host = u":x"},
  TGrammarCase{.name = "HostEmptyValue", .arguments = {u"-h"}, .host = u""},
  TGrammarCase{.name = "HostEmptyAfterColon", .arguments = {u"-h:"}, .host = u""},
  TGrammarCase{.name = "SizeAsText", .arguments = {u"-s:64"}, .size = u"64"},
  TGrammarCase{.name = "SizeNotValidatedHere", .arguments = {u"/S:abc"}, .size = u"abc"},
  TGrammarCase{.name = "IntervalAsText", .arguments = {u"-I500"}, .interval = u"500"},
  TGrammarCase{.name = "IntervalNotValidatedHere", .arguments = {u"-i:-1"}, .interval = u"-1"},
  TGrammarCase{.name = "AutoStartValue", .arguments = {u"-a:5"}, .autoStart = 5},
  TGrammarCase{.name = "AutoStartUpperCaseHex", .arguments = {u"/A$10"}, .autoStart = 16},
  TGrammarCase{.name = "AutoStartZeroStaysOff", .arguments = {u"-a:0"}, .autoStart = 0},
  TGrammarCase{.name = "AutoStartNegativeStaysOff", .arguments = {u"-a:-3"}, .autoStart = -3},
  TGrammarCase{.name = "AutoStartNoValueIsOne", .arguments = {u"-a"}, .autoStart = 1},
  TGrammarCase{.name = "AutoStartEmptyAfterColonIsOne", .arguments = {u"-a:"}, .autoStart = 1},
  TGrammarCase{.name = "AutoStartNonNumericIsOne", .arguments = {u"-a:soon"}, .autoStart = 1},
  TGrammarCase{.name = "AutoStartOutOfRangeIsOne", .arguments = {u"-a:99999999999"}, .autoStart = 1},
  TGrammarCase{.name = "Position", .arguments = {u"-x:100", u"-y:-20"}, .left = 100, .top = -20},
  TGrammarCase{.name = "PositionUpperCaseNoColon", .arguments = {u"/X-5", u"/Y7"}, .left = -5, .top = 7},
  TGrammarCase{.name = "PositionNonNumericIsZero", .arguments = {u"-x:left", u"-y:1.5"}, .left = 0, .top = 0},
  TGrammarCase{.name = "PositionEmptyIsZero", .arguments = {u"-x", u"-y:"}, .left = 0, .top = 0},
  TGrammarCase{.name = "UnknownLettersIgnored", .arguments = {u"-q:1", u"/z", u"-1", u"-:h", u"--help", u"-?"}},
  // Only the 26 ASCII capitals fold: the Kelvin sign and dotted capital I are not k and i.
  TGrammarCase{.name = "NonAsciiLettersIgnored", .arguments = {u"-\u212A:1", u"-\u0130:9", u"-\u0127:x"}},
  TGrammarCase{.name = "SurrogatePairAsLetterIgnored", .arguments = {u"-\U0001F600:x"}}), RowName);

// Arguments act from left to right, and a plain host also sets the count to 1. So -a:5 then b ends
// at 1, b then -a:0 ends at 0 and unarmed, while -h:a after b replaces only the host.
INSTANTIATE_TEST_SUITE_P(Order, TGrammarTable, testing::Values(
  TGrammarCase{.name = "HostAfterSwitchHReplacesAndArms", .arguments = {u"-h:a", u"b"}, .host = u"b", .autoStart = 1},
  TGrammarCase{.name = "SwitchHAfterHostKeepsCountdown", .arguments = {u"b", u"-h:a"}, .host = u"a", .autoStart = 1},
  TGrammarCase{.name = "AutoStartZeroCancelsHost", .arguments = {u"b", u"-a:0"}, .host = u"b", .autoStart = 0},
  TGrammarCase{.name = "HostAfterAutoStartResetsToOne", .arguments = {u"-a:5", u"b"}, .host = u"b", .autoStart = 1},
  TGrammarCase{.name = "LaterValuesWin", .arguments = {u"-s:1", u"-i:2", u"-x:3", u"-s:4", u"-i:5", u"-x:6"},
               .size = u"4", .interval = u"5", .left = 6},
  TGrammarCase{.name = "EverythingAtOnce", .arguments = {u"-x:100", u"-y:-20", u"-h:127.0.0.1", u"-a:2", u"-s:32", u"-i:250"},
               .host = u"127.0.0.1", .size = u"32", .interval = u"250", .left = 100, .top = -20, .autoStart = 2}), RowName);

}  // namespace
