// A desktop notification service of the tests' own: owns org.freedesktop.Notifications on the bus
// named by $DBUS_SESSION_BUS_ADDRESS and writes one line per notice it receives to the file named
// by its argument: app name, replaces id, icon, summary, body, desktop-entry hint and time-out,
// separated by tabs. Prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QObject>
#include <QVariantMap>
#include <cstdio>

class TNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  explicit TNotificationServer(const QString& log) : FLog(log) {}

public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
  {
    Q_UNUSED(actions);
    QFile file(FLog);
    if (file.open(QIODevice::Append)) {
      const QStringList fields{appName,
                               QString::number(replacesId),
                               appIcon,
                               summary,
                               body,
                               hints.value(QStringLiteral("desktop-entry")).toString(),
                               QString::number(expireTimeout)};
      file.write(fields.join(u'\t').toUtf8() + '\n');
    }
    return ++FLastId;
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
  {
    vendor = QStringLiteral("elant tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-server");
  }

private:
  QString FLog;
  uint FLastId = 0;
};

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: notification-server LOG-FILE\n");
    return 2;
  }
  TNotificationServer server(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() ||
      !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notification-server: cannot serve on the session bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "NotificationServer.moc"
