/*
 * Sends desktop notices over a private D-Bus and reads back what a test notification server
 * logged, then covers buses that cannot deliver and the choice of the session bus address. The
 * first two tests skip when the private bus cannot start, so they need no desktop session. The
 * last one changes process-wide environment variables and must put them back.
 */
#include "PrivateBus.h"
#include "report/DesktopNotifications.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A log that cannot be opened counts as no notices, so the polling below may begin before the file
// exists. Empty strings are dropped because the final newline would otherwise add one.
QStringList Notices(const QString& log)
{
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  lines.removeAll(QString());
  return lines;
}

TEST(DesktopNotifications, TheServiceGetsTheNoticeWithTheProgramsIconAndDesktopEntry)
{
  TPrivateBus bus;
  if (const QString why = bus.Start(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  ASSERT_EQ(bus.StartServer(), "");

  TDesktopNotifications notifications(bus.Address());
  notifications.Notify(QStringLiteral("Echolant: 127.0.0.1"), QStringLiteral("No reply since 14:03:12"));
  notifications.Notify(QStringLiteral("Echolant: 127.0.0.1"),
                       QStringLiteral("Replies again after 2 min 13 s; 27 requests lost"));
  // Delivery may finish after Notify returns, so the log is polled for up to 10 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Notices(bus.NoticeLog()).size() == 2; }, 10000));
  EXPECT_EQ(Notices(bus.NoticeLog()),
            QStringList({"Echolant\t0\telant\tEcholant: 127.0.0.1\tNo reply since 14:03:12\torg.echolant.elant\t-1",
                         "Echolant\t0\telant\tEcholant: 127.0.0.1\tReplies again after 2 min 13 s; 27 requests "
                         "lost\torg.echolant.elant\t-1"}));
}

// Where nothing listens, a notice goes nowhere, at once and without an error.
TEST(DesktopNotifications, NoBusOrNoServiceIsNoFailure)
{
  TPrivateBus bus;
  if (const QString why = bus.Start(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir empty;
  // Three ways to have no service: a running bus on which this test starts no server, a socket
  // path in an empty directory, and text that is no address.
  for (const QString& address :
       {bus.Address(), QStringLiteral("unix:path=") + empty.filePath("no-bus"), QStringLiteral("not an address")}) {
    QElapsedTimer timer;
    timer.start();
    TDesktopNotifications notifications(address);
    notifications.Notify(QStringLiteral("s"), QStringLiteral("b"));
    notifications.Notify(QStringLiteral("s"), QStringLiteral("b"));
    QTest::qWait(50);
    // The limit covers the constructor, both Notify calls and the 50 ms wait, so a blocking
    // connection attempt or call would show.
    EXPECT_LT(timer.elapsed(), 5000) << address.toStdString();
  }
}

TEST(DesktopNotifications, TheSessionBusComesOnlyFromTheEnvironment)
{
  QTemporaryDir runtime;
  const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty directory hides any real bus socket of the user running the test.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  EXPECT_EQ(TDesktopNotifications::SessionBusAddress(), "");  // no bus socket there: none, and none launched

  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/some/where");
  EXPECT_EQ(TDesktopNotifications::SessionBusAddress(), "unix:path=/some/where");
  qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
  qputenv("XDG_RUNTIME_DIR", savedRuntime);
  // A null QByteArray means the variable was unset, while an empty one means set to nothing.
  // qputenv would leave the first case set but empty, so it is unset again.
  if (savedAddress.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
