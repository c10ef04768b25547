/*
 * Calls HandleInfoArguments inside the test process and checks its return value together with what
 * it writes to standard output. It gives -1 and prints nothing when no argument asks for
 * information, 0 after printing the usage or version text, and 1 when the output cannot be
 * written. The other tests look at the two texts themselves.
 */
#include "TestArgv.h"

#include "cmdline/ProgramInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

enum TPrinted { pr_Nothing, pr_Usage, pr_Version };

struct TInfoCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program name
  TPrinted printed;
};

void PrintTo(const TInfoCase& c, std::ostream* os)
{
  *os << c.name;
}

class TInfoArguments : public testing::TestWithParam<TInfoCase> {};

TEST_P(TInfoArguments, PrintsOnlyForExactLongOptions)
{
  const TInfoCase& c = GetParam();
  TTestArgv argv(c.arguments);
  // The capture encloses just the call, so out holds nothing but its output. GetCapturedStdout
  // also ends the capture and has to run before the next one starts.
  testing::internal::CaptureStdout();
  const int status = HandleInfoArguments(argv.Argc(), argv.Argv());
  const std::string out = testing::internal::GetCapturedStdout();

  switch (c.printed) {
    case pr_Nothing:
      EXPECT_EQ(status, -1);
      EXPECT_EQ(out, "");
      break;
    case pr_Usage:
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, UsageText());
      break;
    case pr_Version:
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, VersionText());
      break;
  }
}

// The last row has "--help" with a stray byte 0xFF behind it: a decoder that dropped the bad byte
// would turn it into a match.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TInfoArguments,
    testing::Values(TInfoCase{"None", {}, pr_Nothing}, TInfoCase{"Help", {"--help"}, pr_Usage},
                    TInfoCase{"Version", {"--version"}, pr_Version},
                    TInfoCase{"HelpAfterSwitches", {"-x:100", "127.0.0.1", "--help"}, pr_Usage},
                    TInfoCase{"FirstOfTheTwoCounts", {"--version", "--help"}, pr_Version},
                    // Each of these means what the switch grammar says (or nothing), never help.
                    TInfoCase{"SwitchHIsTheHost", {"-h"}, pr_Nothing},
                    TInfoCase{"Lookalikes",
                              {"-help", "/help", "--HELP", "---help", "--help=1", "--versio", "-?", "--"},
                              pr_Nothing},
                    TInfoCase{"AsSwitchValue", {"-h:--help", "-p--version"}, pr_Nothing},
                    TInfoCase{"InvalidUtf8", {"\xFF\xFE", "--help\xFF"}, pr_Nothing}),
    [](const testing::TestParamInfo<TInfoCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(ProgramInfo, VersionIsTheProductAndItsNumber)
{
  // regex_match needs the whole text to fit, so it must end with its one line feed: "Echolant
  // 1.2.3\n" passes, "Echolant 1.2\n" does not.
  EXPECT_TRUE(std::regex_match(VersionText(), std::regex("Echolant [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << VersionText();
}

TEST(ProgramInfo, UsageNamesEverySwitchAndWhereProfilesLive)
{
  const std::string usage = UsageText();
  // Each piece may stand anywhere in the text, so the wording and order of the usage can change
  // without breaking this.
  for (const char* needle : {"-a:", "-h:", "-i:", "-p:", "-s:", "-x:", "-y:", "--help", "--version",
                             "HKLM\\Software\\Hollin\\Elant\\Profiles\\", "/etc/elant/", "ELANT_REGISTRY_DIR",
                             "elant-reg add", "HostName", "Size", "Interval", "AutoStart"})
    EXPECT_NE(usage.find(needle), std::string::npos) << needle;
}

// A full disk or a closed pipe must not be reported as success. Runs in a child process, so the
// failed stdout buffer of this one stays clean.
TEST(ProgramInfoDeathTest, WriteErrorGivesFailureStatus)
{
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  TTestArgv argv({"--help"});
  // In the child, dup2 puts /dev/full, where each write fails for lack of space, in the place of
  // standard output. _exit skips the flush at a normal exit, so HandleInfoArguments has to notice
  // the failure itself and return 1. The message is matched against the child's standard error.
  EXPECT_EXIT(
      {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        _exit(HandleInfoArguments(argv.Argc(), argv.Argv()));
      },
      testing::ExitedWithCode(1), "cannot write to standard output");
}

}  // namespace
