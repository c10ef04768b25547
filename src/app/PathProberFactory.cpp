#include "PathForm.h"
#include "path/EnginePathProber.h"

#include <net/if.h>

// The window's traces go through the echo engine, as its pings do.
TPathForm::TProberFactory TPathForm::ProberFactory = [](const QHostAddress& address, uint16_t size, QString&) {
  QHostAddress plain = address;
  plain.setScopeId({});
  // A link-local address's zone: an interface's name or number.
  const QString zone = address.scopeId();
  bool numeric = false;
  uint32_t scope = zone.toUInt(&numeric);
  if (!numeric && !zone.isEmpty()) scope = if_nametoindex(zone.toLocal8Bit().constData());
  // The data follows the 8 bytes of the ICMP header, as in the main window's requests.
  const auto dataSize = static_cast<uint16_t>(size > 8 ? size - 8 : 0);
  std::unique_ptr<TPathProber> prober = std::make_unique<TEnginePathProber>(
      TProbeAddress::Parse(plain.toString().toStdString()), scope, dataSize);
  return prober;
};
