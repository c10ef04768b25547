#pragma once

#include <QString>

// Where the program keeps its settings.

// Per user (HKEY_CURRENT_USER): the shared recent-host list, and whether outage notifications are
// on (REG_DWORD 1 or 0; missing means on).
inline const QString SettingsKey = QStringLiteral("Software\\Hollin\\Elant");
inline const QString RecentHostsValue = QStringLiteral("RecentHosts");
inline const QString NotifyOnOutageValue = QStringLiteral("NotifyOnOutage");

// Per machine (HKEY_LOCAL_MACHINE): one key per profile, this path followed by the profile's name.
inline const QString ProfilesKey = QStringLiteral("Software\\Hollin\\Elant\\Profiles\\");

// Per user: the board's saved rows, one subkey per row named by its place ("1", "2", ...), each
// with HostName (REG_SZ), Size and Interval (REG_DWORD).
inline const QString BoardKey = QStringLiteral("Software\\Hollin\\Elant\\Board");
