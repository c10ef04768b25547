#include "cmdline/ProgramInfo.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TBinaryCase {
  const char* name;
  QStringList arguments;
  const char* (*expected)();
};

void PrintTo(const TBinaryCase& c, std::ostream* os)
{
  *os << c.name;
}

class TProgramInfoBinary : public testing::TestWithParam<TBinaryCase> {};

// The real program answers --help and --version before it creates any window: with a display
// platform that cannot start (xcb without a display), creating the application would abort.
TEST_P(TProgramInfoBinary, AnswersWithoutADisplay)
{
  const TBinaryCase& c = GetParam();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ELANT_PROGRAM), c.arguments);
  ASSERT_TRUE(program.waitForFinished(30000)) << qPrintable(program.errorString());
  const QByteArray err = program.readAllStandardError();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
  EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.expected());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TProgramInfoBinary,
    testing::Values(TBinaryCase{"Help", {"--help"}, UsageText}, TBinaryCase{"Version", {"--version"}, VersionText},
                    TBinaryCase{"HelpAmongSwitches", {"-x:100", "-h:127.0.0.1", "-a:1", "--help"}, UsageText}),
    [](const testing::TestParamInfo<TBinaryCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
