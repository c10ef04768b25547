#pragma once

#include <QString>
#include <QStringList>

// The hosts most recently started, newest first, as every copy of the program shares them
// through the user's RecentHosts value.
class TRecentHosts {
public:
  static constexpr qsizetype MaxCount = 8;

  const QStringList& Hosts() const { return FHosts; }
  void SetHosts(const QStringList& hosts);

  // Puts the host first, dropping an entry that differs from it only in letter case, and then
  // the last entry when the list holds more than eight.
  void MoveToFront(const QString& host);

  // The stored list; an empty list when the value is missing or not text.
  void Load();
  // Stores the list; raises ERegistryException when it cannot be written.
  void Store() const;

private:
  QStringList FHosts;
};

// What a starting run does to the shared list, as one store transaction: reads the stored list,
// moves the host to the front, keeps eight and writes it back, so that copies starting at the
// same moment all keep their hosts. Returns the list as stored; raises ERegistryException when
// it cannot be written. Telling the other copies is the caller's part, after this returns.
QStringList StoreStartedHost(const QString& host);
