#pragma once

#include <QString>

// Sends notices to the desktop's notification service (org.freedesktop.Notifications on the
// session bus) with the program's icon and desktop-entry name. Where there is no session bus or no
// service on it, nothing is shown and nothing fails; sending never waits for an answer.
class TDesktopNotifications {
public:
  // busAddress: the D-Bus address to use; empty: the user's session bus, if one is there.
  explicit TDesktopNotifications(QString busAddress = {});
  ~TDesktopNotifications();
  TDesktopNotifications(const TDesktopNotifications&) = delete;
  TDesktopNotifications& operator=(const TDesktopNotifications&) = delete;

  void Notify(const QString& summary, const QString& body);

  // The session bus's address from the environment: $DBUS_SESSION_BUS_ADDRESS, else the socket
  // $XDG_RUNTIME_DIR/bus where it exists; empty when neither. Never starts a bus of its own.
  static QString SessionBusAddress();

private:
  bool Connect();

  QString FAddress;
  QString FConnectionName;
  bool FTried = false;
  bool FConnected = false;
};
