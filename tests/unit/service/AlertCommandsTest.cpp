#include "service/AlertCommands.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int WaitMs = 30000;  // a cap for a failing test, not a budget

class AlertCommandsTest : public testing::Test {
protected:
  void SetUp() override
  {
    FCommands.OnProblem = [this](const QString& message) { FProblems << message; };
    FCommands.OnOutput = [this](const QByteArray& bytes) { FOutput += bytes; };
  }

  // Runs one command to its end; its exit code as Finished gives it.
  int RunToEnd(const QString& command, const QStringList& variables = {})
  {
    QSignalSpy finished(&FCommands, &TAlertCommands::Finished);
    FCommands.Run(command, variables, QStringLiteral("rule t"));
    if (finished.isEmpty()) {
      EXPECT_TRUE(finished.wait(WaitMs));
    }
    if (finished.isEmpty()) return -2;
    return finished.first().at(1).toInt();
  }

  TAlertCommands FCommands;
  QStringList FProblems;
  QByteArray FOutput;
};

TEST_F(AlertCommandsTest, HostileTextStaysDataInWordsAndVariables)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString marker = dir.filePath(QStringLiteral("pwned"));
  // Were any of this run by a shell, the marker file would exist.
  const QString hostile = QStringLiteral("$(touch %1); `touch %1` && touch %1").arg(marker);
  const QString command = QStringLiteral("/usr/bin/env printf '%s|' '$(touch %1)' ';' \"`touch %1`\"").arg(marker);
  EXPECT_EQ(RunToEnd(command, {QStringLiteral("ELANT_HOST=") + hostile}), 0) << FProblems.join(u'\n').toStdString();
  EXPECT_EQ(FOutput, QStringLiteral("$(touch %1)|;|`touch %1`|").arg(marker).toUtf8());
  FOutput.clear();
  EXPECT_EQ(RunToEnd(QStringLiteral("/usr/bin/printenv ELANT_HOST"), {QStringLiteral("ELANT_HOST=") + hostile}), 0);
  EXPECT_EQ(FOutput, (hostile + u'\n').toUtf8());
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_TRUE(FProblems.isEmpty()) << FProblems.join(u'\n').toStdString();
}

TEST_F(AlertCommandsTest, StandardInputIsEmpty)
{
  EXPECT_EQ(RunToEnd(QStringLiteral("/usr/bin/wc -c")), 0);
  EXPECT_EQ(FOutput.trimmed(), "0");
}

TEST_F(AlertCommandsTest, FailuresAreReportedWithTheirStatus)
{
  struct TCase {
    QString Command;
    int Code;
    QString Problem;
  };
  for (const TCase& c :
       {TCase{QStringLiteral("/bin/false"), 1, QStringLiteral("failed with exit status 1")},
        TCase{QStringLiteral("/usr/bin/env sh -c 'exit 7'"), 7, QStringLiteral("failed with exit status 7")},
        TCase{QStringLiteral("/nonexistent/program"), -1, QStringLiteral("could not start")},
        TCase{QStringLiteral("echo 'unterminated"), -1, QStringLiteral("not run")}}) {
    FProblems.clear();
    EXPECT_EQ(RunToEnd(c.Command), c.Code) << c.Command.toStdString();
    ASSERT_EQ(FProblems.size(), 1) << c.Command.toStdString();
    EXPECT_TRUE(FProblems[0].contains(c.Problem)) << FProblems[0].toStdString();
    EXPECT_TRUE(FProblems[0].contains(QStringLiteral("rule t"))) << FProblems[0].toStdString();
  }
  EXPECT_EQ(FCommands.Running(), 0);
}

TEST_F(AlertCommandsTest, ACommandOverTheLimitIsKilled)
{
  FCommands.TimeLimit = 200;
  EXPECT_EQ(RunToEnd(QStringLiteral("/bin/sleep 600")), -1);
  ASSERT_EQ(FProblems.size(), 1);
  EXPECT_TRUE(FProblems[0].contains(QStringLiteral("killed after 0.2 s"))) << FProblems[0].toStdString();
  EXPECT_EQ(FCommands.Running(), 0);
}

TEST_F(AlertCommandsTest, RunDoesNotWaitForTheCommand)
{
  // The call returns while the command still runs; the loop learns of its end later.
  QSignalSpy finished(&FCommands, &TAlertCommands::Finished);
  FCommands.Run(QStringLiteral("/bin/sleep 1"), {}, QStringLiteral("rule t"));
  EXPECT_EQ(FCommands.Running(), 1);
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_TRUE(finished.wait(WaitMs));
  EXPECT_EQ(FCommands.Running(), 0);
}

}  // namespace
