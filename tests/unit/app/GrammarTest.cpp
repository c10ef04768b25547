/*
 * Feeds rows of command-line arguments to ProcessCommandLine and checks the state they leave in a
 * TFakeTarget. A row names its arguments and the fields it expects to differ from the defaults of
 * TCommandLineCase. The test body turns the arguments into a QStringList, runs them against a
 * fresh target, and compares six fields and the return value. The Switches table takes the
 * switches mostly one by one, and the Order table checks what a later argument does to an earlier
 * one.
 */
#include "CommandLineTable.h"
#include "FakeTarget.h"

#include "cmdline/CommandLine.h"

#include <gtest/gtest.h>

// This body serves any suite instantiated on TCommandLineTable, including the profile tables in
// ProfileTest.cpp when both are linked into one program. A change here therefore changes what
// those rows check too.
TEST_P(TCommandLineTable, LeavesTheExpectedState)
{
  const TCommandLineCase& c = GetParam();
  QStringList arguments;
  // The UTF-16 literals let a row hold letters outside ASCII and surrogate pairs. fromUtf16
  // without a length reads up to the terminating zero, so a row cannot carry an embedded null
  // character.
  for (const char16_t* a : c.arguments) arguments.append(QString::fromUtf16(a));

  TFakeTarget target;
  const bool armed = ProcessCommandLine(arguments, target);

  // Fields a row leaves out are compared as well, so a switch that disturbs a neighbouring field
  // fails its row.
  EXPECT_EQ(target.Host, QString::fromUtf16(c.host));
  EXPECT_EQ(target.Size, QString::fromUtf16(c.size));
  EXPECT_EQ(target.Interval, QString::fromUtf16(c.interval));
  EXPECT_EQ(target.Left, c.left);
  EXPECT_EQ(target.Top, c.top);
  EXPECT_EQ(target.AutoStart, c.autoStart);
  // The return value follows from the final countdown, not from which switch was seen: 5 gives
  // true, while 0 and -3 give false.
  EXPECT_EQ(armed, c.autoStart > 0);
}

namespace {

// A bad number falls back differently by switch. For -a, a missing, non-numeric or out-of-range
// value means 1, so "-a:soon" and "-a:99999999999" (too large for 32 bits) both give 1, while a
// readable 0 or -3 is kept. For -x and -y the fallback is 0, so "-y:1.5" gives 0 and not 1. Size
// and interval stay text, so "abc" and "-1" pass through unchanged. One colon after the letter is
// dropped: "-h::x" leaves ":x".
INSTANTIATE_TEST_SUITE_P(
    Switches, TCommandLineTable,
    testing::Values(
        TCommandLineCase{.name = "NoArguments", .arguments = {}},
        TCommandLineCase{.name = "EmptyArguments", .arguments = {u"", u""}},
        TCommandLineCase{.name = "LoneDash", .arguments = {u"-"}},
        TCommandLineCase{.name = "LoneSlash", .arguments = {u"/"}},
        TCommandLineCase{
            .name = "PlainHostArmsOneSecond", .arguments = {u"127.0.0.1"}, .host = u"127.0.0.1", .autoStart = 1},
        TCommandLineCase{
            .name = "PlainHostKeptWhole", .arguments = {u"my host:1=2"}, .host = u"my host:1=2", .autoStart = 1},
        TCommandLineCase{.name = "HostWithColon", .arguments = {u"-h:127.0.0.2"}, .host = u"127.0.0.2"},
        TCommandLineCase{.name = "HostWithoutColon", .arguments = {u"-h127.0.0.2"}, .host = u"127.0.0.2"},
        TCommandLineCase{.name = "HostUpperCaseSlash", .arguments = {u"/H:127.0.0.2"}, .host = u"127.0.0.2"},
        TCommandLineCase{.name = "EqualsSignKept", .arguments = {u"-h=127.0.0.2"}, .host = u"=127.0.0.2"},
        TCommandLineCase{.name = "OnlyOneColonSkipped", .arguments = {u"-h::x"}, .host = u":x"},
        TCommandLineCase{.name = "HostEmptyValue", .arguments = {u"-h"}, .host = u""},
        TCommandLineCase{.name = "HostEmptyAfterColon", .arguments = {u"-h:"}, .host = u""},
        TCommandLineCase{.name = "SizeAsText", .arguments = {u"-s:64"}, .size = u"64"},
        TCommandLineCase{.name = "SizeNotValidatedHere", .arguments = {u"/S:abc"}, .size = u"abc"},
        TCommandLineCase{.name = "IntervalAsText", .arguments = {u"-I500"}, .interval = u"500"},
        TCommandLineCase{.name = "IntervalNotValidatedHere", .arguments = {u"-i:-1"}, .interval = u"-1"},
        TCommandLineCase{.name = "AutoStartValue", .arguments = {u"-a:5"}, .autoStart = 5},
        TCommandLineCase{.name = "AutoStartUpperCaseHex", .arguments = {u"/A$10"}, .autoStart = 16},
        TCommandLineCase{.name = "AutoStartZeroStaysOff", .arguments = {u"-a:0"}, .autoStart = 0},
        TCommandLineCase{.name = "AutoStartNegativeStaysOff", .arguments = {u"-a:-3"}, .autoStart = -3},
        TCommandLineCase{.name = "AutoStartNoValueIsOne", .arguments = {u"-a"}, .autoStart = 1},
        TCommandLineCase{.name = "AutoStartEmptyAfterColonIsOne", .arguments = {u"-a:"}, .autoStart = 1},
        TCommandLineCase{.name = "AutoStartNonNumericIsOne", .arguments = {u"-a:soon"}, .autoStart = 1},
        TCommandLineCase{.name = "AutoStartOutOfRangeIsOne", .arguments = {u"-a:99999999999"}, .autoStart = 1},
        TCommandLineCase{.name = "Position", .arguments = {u"-x:100", u"-y:-20"}, .left = 100, .top = -20},
        TCommandLineCase{.name = "PositionUpperCaseNoColon", .arguments = {u"/X-5", u"/Y7"}, .left = -5, .top = 7},
        TCommandLineCase{.name = "PositionNonNumericIsZero", .arguments = {u"-x:left", u"-y:1.5"}, .left = 0, .top = 0},
        TCommandLineCase{.name = "PositionEmptyIsZero", .arguments = {u"-x", u"-y:"}, .left = 0, .top = 0},
        TCommandLineCase{.name = "UnknownLettersIgnored",
                         .arguments = {u"-q:1", u"/z", u"-1", u"-:h", u"--help", u"-?"}},
        // Only the 26 ASCII capitals fold: the Kelvin sign and dotted capital I are not k and i.
        TCommandLineCase{.name = "NonAsciiLettersIgnored", .arguments = {u"-\u212A:1", u"-\u0130:9", u"-\u0127:x"}},
        TCommandLineCase{.name = "SurrogatePairAsLetterIgnored", .arguments = {u"-\U0001F600:x"}}),
    RowName);

// Arguments act from left to right on the same target. A plain host sets both the host and a
// countdown of 1, so "-a:5" followed by "b" ends at 1, and "b" followed by "-a:0" ends at 0. The
// -h switch touches the host alone: "b" then "-h:a" gives host "a" with the countdown still 1.
INSTANTIATE_TEST_SUITE_P(
    Order, TCommandLineTable,
    testing::Values(
        TCommandLineCase{
            .name = "HostAfterSwitchHReplacesAndArms", .arguments = {u"-h:a", u"b"}, .host = u"b", .autoStart = 1},
        TCommandLineCase{
            .name = "SwitchHAfterHostKeepsCountdown", .arguments = {u"b", u"-h:a"}, .host = u"a", .autoStart = 1},
        TCommandLineCase{
            .name = "AutoStartZeroCancelsHost", .arguments = {u"b", u"-a:0"}, .host = u"b", .autoStart = 0},
        TCommandLineCase{
            .name = "HostAfterAutoStartResetsToOne", .arguments = {u"-a:5", u"b"}, .host = u"b", .autoStart = 1},
        TCommandLineCase{.name = "LaterValuesWin",
                         .arguments = {u"-s:1", u"-i:2", u"-x:3", u"-s:4", u"-i:5", u"-x:6"},
                         .size = u"4",
                         .interval = u"5",
                         .left = 6},
        TCommandLineCase{.name = "EverythingAtOnce",
                         .arguments = {u"-x:100", u"-y:-20", u"-h:127.0.0.1", u"-a:2", u"-s:32", u"-i:250"},
                         .host = u"127.0.0.1",
                         .size = u"32",
                         .interval = u"250",
                         .left = 100,
                         .top = -20,
                         .autoStart = 2}),
    RowName);

}  // namespace
