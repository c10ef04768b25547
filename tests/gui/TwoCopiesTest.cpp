#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two real copies: the one that starts a run stores the list and tells the other, which reloads
// the list from the store and keeps the host its user is typing.
TEST(TwoCopies, NoticeReloadsTheOtherCopysList)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ELANT_REGISTRY_DIR", dir.filePath("registry"));
  env.insert("XDG_RUNTIME_DIR", dir.path());
  const QString driver = QString::fromUtf8(qgetenv("ELANT_BINARY_DIR")) + "/tests/gui/form-driver";

  QProcess watcher;
  watcher.setProcessEnvironment(env);
  watcher.start(driver, {"watch", "20"});
  ASSERT_TRUE(watcher.waitForReadyRead(10000));
  ASSERT_EQ(watcher.readLine().trimmed(), "ready");

  QProcess starter;
  starter.setProcessEnvironment(env);
  starter.start(driver, {"start", "first.host"});
  ASSERT_TRUE(starter.waitForFinished(10000));
  EXPECT_EQ(starter.readAllStandardOutput().trimmed(), "started 1");

  ASSERT_TRUE(watcher.waitForFinished(15000));
  EXPECT_EQ(watcher.exitCode(), 0) << watcher.readAllStandardError().toStdString();
  const QByteArray out = watcher.readAllStandardOutput();
  EXPECT_TRUE(out.contains("items first.host\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("typed typed.host\n")) << out.toStdString();
}

}  // namespace
