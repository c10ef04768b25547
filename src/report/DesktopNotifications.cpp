#include "report/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <atomic>
#include <sys/stat.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString AppName = QStringLiteral("Echolant");
const QString AppIcon = QStringLiteral("elant");                    // data/elant.svg, installed as the icon
const QString DesktopEntry = QStringLiteral("org.echolant.elant");  // data/org.echolant.elant.desktop

}  // namespace

TDesktopNotifications::TDesktopNotifications(QString busAddress) : FAddress(std::move(busAddress))
{
  static std::atomic<int> counter{0};
  FConnectionName = QStringLiteral("elant-notifications-%1").arg(++counter);
}

TDesktopNotifications::~TDesktopNotifications()
{
  if (FConnected) QDBusConnection::disconnectFromBus(FConnectionName);
}

QString TDesktopNotifications::SessionBusAddress()
{
  const QString fromEnvironment = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  // The per-user bus of systemd and dbus-user-session lives here. Without either, libdbus would
  // fall back to launching a bus of its own ("autolaunch"), which a ping monitor must not do.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.startsWith('/')) return {};
  const QByteArray socket = runtime + "/bus";
  struct stat st {};
  if (stat(socket.constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return QStringLiteral("unix:path=") + QString::fromLocal8Bit(socket);
}

bool TDesktopNotifications::Connect()
{
  // One attempt per object: a missing bus does not come back with every outage.
  if (FTried) return FConnected;
  FTried = true;
  const QString address = FAddress.isEmpty() ? SessionBusAddress() : FAddress;
  if (address.isEmpty()) return false;
  QDBusConnection bus = QDBusConnection::connectToBus(address, FConnectionName);
  FConnected = bus.isConnected();
  if (!FConnected) QDBusConnection::disconnectFromBus(FConnectionName);
  return FConnected;
}

void TDesktopNotifications::Notify(const QString& summary, const QString& body)
{
  if (!Connect()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Service, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), DesktopEntry);
  call << AppName << 0u << AppIcon << summary << body << QStringList() << hints << -1;
  // The answer (the notice's id, or an error when no service runs) is not needed.
  QDBusConnection(FConnectionName).send(call);
}
