/*
 * Answers from a cache that asynchronous lookups fill; NameFound tells callers when a name arrives
 * after an empty answer.
 */
#include "PathNames.h"

#include <QHostAddress>
#include <QHostInfo>

QString TPathNames::Name(const QString& address)
{
  const auto found = FNames.constFind(address);
  if (found != FNames.constEnd()) return *found;
  // Other text than an IP address is refused, since lookupHost would resolve it forward.
  if (FAsked.contains(address) || QHostAddress(address).isNull()) return {};
  FAsked.insert(address);
  QHostInfo::lookupHost(address, this, [this, address](const QHostInfo& info) {
    // Without a name, the lookup answers with the address itself.
    if (info.error() != QHostInfo::NoError || info.hostName().isEmpty() || info.hostName() == address) return;
    FNames.insert(address, info.hostName());
    emit NameFound(address, info.hostName());
  });
  return {};
}
