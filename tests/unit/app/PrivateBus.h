#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own (dbus-daemon on a socket in a temporary folder), optionally with
// the tests' notification server on it, which logs every notice to NoticeLog().
class TPrivateBus {
public:
  TPrivateBus() = default;
  ~TPrivateBus()
  {
    for (QProcess* process : {&FServer, &FDaemon}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      process->waitForFinished(5000);
    }
  }

  // Empty when the bus runs, else why not.
  QString Start()
  {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return QStringLiteral("dbus-daemon is not installed (Debian package dbus)");
    if (!FDir.isValid()) return QStringLiteral("no temporary folder");
    FAddress = QStringLiteral("unix:path=") + FDir.filePath(QStringLiteral("bus"));
    FDaemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--address=") + FAddress, QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForReadyRead(10000)) return QStringLiteral("dbus-daemon did not start: ") + FDaemon.errorString();
    return {};
  }

  // Starts the notification server (path given by the build) on the bus; empty when it serves.
  QString StartServer()
  {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    FServer.setProcessEnvironment(environment);
    FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FServer.start(QStringLiteral(NOTIFICATION_SERVER_PATH), {NoticeLog()});
    if (!FServer.waitForReadyRead(10000)) return QStringLiteral("the notification server did not start");
    return {};
  }

  QString Address() const { return FAddress; }
  QString NoticeLog() const { return FDir.filePath(QStringLiteral("notices.log")); }

private:
  QTemporaryDir FDir;
  QString FAddress;
  QProcess FDaemon;
  QProcess FServer;
};
