/*
 * Starts the built programs as child processes and compares their whole standard output with what
 * the text functions return in this process. Each table row pairs a program and its arguments with
 * the function that yields the expected text. The one test body runs the row in an environment
 * without a display and checks how the program ended before it checks what it printed.
 */
#include "cmdline/ProgramInfo.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TBinaryCase {
  const char* name;
  const char* program;
  QStringList arguments;
  // A pointer to the text function, not its result, so the text is fetched when the test body runs
  // rather than while the table is built.
  const char* (*expected)();
};

// GoogleTest finds this by argument-dependent lookup and shows a failing row by its name; without
// it the struct would be printed as raw bytes.
void PrintTo(const TBinaryCase& c, std::ostream* os)
{
  *os << c.name;
}

class TProgramInfoBinary : public testing::TestWithParam<TBinaryCase> {};

// The real programs answer --help and --version before they create any window or socket: with a
// display platform that cannot start (xcb without a display), creating the application would abort.
TEST_P(TProgramInfoBinary, AnswersWithoutADisplay)
{
  const TBinaryCase& c = GetParam();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QString::fromUtf8(c.program), c.arguments);
  // Also false when the program could not be started, so a missing binary ends the test here with
  // its error string.
  ASSERT_TRUE(program.waitForFinished(30000)) << qPrintable(program.errorString());
  const QByteArray err = program.readAllStandardError();
  // An abort counts as CrashExit, for which the exit code has no meaning, so the two are checked
  // separately.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
  EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.expected());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TProgramInfoBinary,
    testing::Values(
        TBinaryCase{"Help", ELANT_PROGRAM, {"--help"}, UsageText},
        TBinaryCase{"Version", ELANT_PROGRAM, {"--version"}, VersionText},
        TBinaryCase{"HelpAmongSwitches", ELANT_PROGRAM, {"-x:100", "-h:127.0.0.1", "-a:1", "--help"}, UsageText},
        TBinaryCase{"MonitorHelp", ELANT_MONITOR_PROGRAM, {"127.0.0.1", "--help"}, MonitorUsageText},
        TBinaryCase{"MonitorVersion", ELANT_MONITOR_PROGRAM, {"--version"}, VersionText},
        TBinaryCase{"MonitorHelpAfterHeadless", ELANT_MONITOR_PROGRAM, {"--headless", "--help"}, MonitorUsageText}),
    [](const testing::TestParamInfo<TBinaryCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
