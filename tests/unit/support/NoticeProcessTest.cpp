/*
 * Checks that notices cross process boundaries, by starting driver processes and comparing what
 * they print and how they exit. StartListener returns only after reading the ready line, so the
 * listener's socket exists before a sender starts, and that line is no longer part of the output
 * compared later. FinishedOutput then waits for a process to end and returns the rest.
 */
#include "NoticeTestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <sys/stat.h>

namespace {

// Runs copies of the driver program, each a separate process on the same notice code, in this
// test's runtime folder.
class TNoticeProcessTest : public TNoticeTest {
protected:
  std::unique_ptr<QProcess> StartDriver(const QStringList& args)
  {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());
    process->setProcessEnvironment(env);
    // Standard error goes to the test's own, so that standard output holds nothing but the lines
    // being compared.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(NOTICE_DRIVER_PATH), args);
    return process;
  }

  // Starts a listening copy and returns it with its socket's path, once it is ready.
  std::unique_ptr<QProcess> StartListener(QString& socketPath)
  {
    auto process = StartDriver({QStringLiteral("listen"), QStringLiteral("10000")});
    // The output may arrive in pieces, so this waits until a whole line is there. It also ends
    // when the process dies or stays silent for ten seconds, and the check below then fails.
    while (!process->canReadLine() && process->waitForReadyRead(10000)) {
    }
    const QString line = QString::fromLocal8Bit(process->readLine()).trimmed();
    EXPECT_TRUE(line.startsWith(QLatin1String("ready "))) << line.toStdString();
    socketPath = line.mid(6);
    return process;
  }

  static QString FinishedOutput(QProcess& process, int expectedExitCode)
  {
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), expectedExitCode);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
  }
};

TEST_F(TNoticeProcessTest, RunningCopiesGetTheNoticeTheSenderDoesNotAndAKilledCopysSocketGoes)
{
  QString firstPath, secondPath, killedPath;
  auto first = StartListener(firstPath);
  auto second = StartListener(secondPath);
  auto killed = StartListener(killedPath);
  ASSERT_FALSE(killedPath.isEmpty());
  killed->kill();  // SIGKILL: no chance to remove its socket
  ASSERT_TRUE(killed->waitForFinished(10000));
  ASSERT_TRUE(QFileInfo::exists(killedPath));
  // Two live sockets and the one left by the killed copy.
  ASSERT_EQ(SocketFileCount(), 3);

  // The sender lingers for 300 ms, so a notice that came back to it would add a "got" line to its
  // output.
  auto sender = StartDriver({QStringLiteral("notify"), QStringLiteral("1025"), QStringLiteral("300")});
  EXPECT_EQ(FinishedOutput(*sender, 0), QStringLiteral("sent 2\n"));
  EXPECT_EQ(FinishedOutput(*first, 0), QStringLiteral("got 1025\n"));
  EXPECT_EQ(FinishedOutput(*second, 0), QStringLiteral("got 1025\n"));
  EXPECT_FALSE(QFileInfo::exists(killedPath));
  // Copies that ended normally took their sockets with them.
  EXPECT_EQ(SocketFileCount(), 0);
}

TEST_F(TNoticeProcessTest, ACopyWithARefusedFolderNeitherSendsNorReceives)
{
  QString listenerPath;
  auto listener = StartListener(listenerPath);
  // The listener already has its socket; only the sender, started after this, meets the folder
  // with the wrong mode.
  ASSERT_EQ(chmod(QFile::encodeName(Folder()).constData(), 0755), 0);
  auto sender = StartDriver({QStringLiteral("notify"), QStringLiteral("1025"), QStringLiteral("0")});
  EXPECT_EQ(FinishedOutput(*sender, 2), QStringLiteral("refused\n"));
  listener->kill();
  listener->waitForFinished(10000);
  // The ready line was read before, so empty output means that no notice arrived.
  EXPECT_EQ(QString::fromLocal8Bit(listener->readAllStandardOutput()), QString());
}

}  // namespace
