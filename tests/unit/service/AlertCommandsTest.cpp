/*
 * Runs real programs through TAlertCommands and checks what becomes of their words, input, output,
 * exit status, process group and children. The fixture gathers problem messages and output in
 * members that grow over a whole test, so a test with several commands clears the one it compares
 * between runs. RunToEnd starts a command and lets the event loop turn until Finished arrives.
 * Some tests read /proc, so they need Linux.
 */
#include "service/AlertCommands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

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
    // The spy is attached before Run so that a Finished emitted within the call is counted too. A
    // wait begun after such an emission would sit out its whole cap.
    QSignalSpy finished(&FCommands, &TAlertCommands::Finished);
    FCommands.Run(command, variables, QStringLiteral("rule t"));
    if (finished.isEmpty()) {
      EXPECT_TRUE(finished.wait(WaitMs));
    }
    // -2 stays apart from -1, which the tests below expect for a command that was killed, could
    // not start or was not run.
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
  // Split into words, this gives printf a format and three arguments. printf repeats the format
  // for each, so every argument comes out followed by a bar.
  const QString command = QStringLiteral("/usr/bin/env printf '%s|' '$(touch %1)' ';' \"`touch %1`\"").arg(marker);
  EXPECT_EQ(RunToEnd(command, {QStringLiteral("ELANT_HOST=") + hostile}), 0) << FProblems.join(u'\n').toStdString();
  EXPECT_EQ(FOutput, QStringLiteral("$(touch %1)|;|`touch %1`|").arg(marker).toUtf8());
  FOutput.clear();
  EXPECT_EQ(RunToEnd(QStringLiteral("/usr/bin/printenv ELANT_HOST"), {QStringLiteral("ELANT_HOST=") + hostile}), 0);
  // printenv ends the value with a newline of its own.
  EXPECT_EQ(FOutput, (hostile + u'\n').toUtf8());
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_TRUE(FProblems.isEmpty()) << FProblems.join(u'\n').toStdString();
}

TEST_F(AlertCommandsTest, StandardInputIsEmpty)
{
  // wc reads until its input ends, so it would hang here if the input were left open with nobody
  // writing.
  EXPECT_EQ(RunToEnd(QStringLiteral("/usr/bin/wc -c")), 0);
  EXPECT_EQ(FOutput.trimmed(), "0");
}

TEST_F(AlertCommandsTest, FailuresAreReportedWithTheirStatus)
{
  // Code is the program's own exit status, or -1 where no program ran that could give one.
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

// Whether the process is gone (or a zombie nobody has reaped yet).
bool Ended(pid_t pid)
{
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // A process that has been reaped has no entry under /proc any more, so a failed open counts as
  // ended.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The program name stands in parentheses and may itself hold blanks or parentheses, so the state
  // letter is taken two characters after the last closing one.
  return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

TEST_F(AlertCommandsTest, ACommandOverTheLimitIsKilledWithWhatItStarted)
{
  // In milliseconds; the problem message gives the same limit as 1 s.
  FCommands.TimeLimit = 1000;
  // The shell starts a child of its own and waits for it; both go at the limit.
  EXPECT_EQ(RunToEnd(QStringLiteral("/bin/sh -c '/bin/sleep 600 & echo $!; wait'")), -1);
  ASSERT_EQ(FProblems.size(), 1);
  EXPECT_TRUE(FProblems[0].contains(QStringLiteral("killed after 1 s"))) << FProblems[0].toStdString();
  EXPECT_EQ(FCommands.Running(), 0);
  bool number = false;
  const pid_t child = FOutput.trimmed().toInt(&number);
  // A number of 0 or below must not reach kill at the end, where it would name a group of
  // processes instead of one child.
  ASSERT_TRUE(number && child > 0) << FOutput.toStdString();
  // The sleep is the shell's child, not the test's, so the test cannot wait for it and polls /proc
  // instead.
  QElapsedTimer cap;
  cap.start();
  while (!Ended(child) && cap.elapsed() < WaitMs) QTest::qWait(10);
  EXPECT_TRUE(Ended(child)) << "the command's child outlived it";
  ::kill(child, SIGKILL);
}

TEST_F(AlertCommandsTest, ACommandLeadsItsOwnGroupWithSigpipeAtItsDefault)
{
  // The service ignores SIGPIPE; a command must not inherit that.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(RunToEnd(QStringLiteral("/bin/cat /proc/self/stat /proc/self/status")), 0);
  ::signal(SIGPIPE, previous);
  const QByteArray stat = FOutput.left(FOutput.indexOf('\n'));
  // After the program name come the state, the parent and the process group, so index 2 is the
  // group. The text before the line's first blank is the process's own number, which equals the
  // group's for a leader.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  ASSERT_GT(fields.size(), 3);
  EXPECT_NE(fields[2].toInt(), ::getpgrp()) << "the command runs in the service's own process group";
  EXPECT_EQ(fields[2], stat.left(stat.indexOf(' '))) << "the command does not lead its group";
  const qsizetype at = FOutput.indexOf("\nSigIgn:");
  ASSERT_GE(at, 0);
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1: SIGPIPE is 13, so its mask is
  // 0x1000. The 9 skips the newline, the label with its colon and the tab.
  const uint64_t ignored =
      FOutput.mid(at + 9, FOutput.indexOf('\n', at + 1) - at - 9).trimmed().toULongLong(nullptr, 16);
  EXPECT_EQ(ignored & (uint64_t(1) << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored in the command";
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
