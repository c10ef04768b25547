#include "PathForm.h"
#include "path/PathProbe.h"

#if __has_include("path/EnginePathProber.h")
#include "path/EnginePathProber.h"

#include <net/if.h>

// The window's traces go through the echo engine, as its pings do.
TPathForm::TProberFactory TPathForm::ProberFactory = [](const QHostAddress& address, uint16_t dataSize, QString&) {
  QHostAddress plain = address;
  plain.setScopeId({});
  // A link-local address's zone: an interface's name or number.
  const QString zone = address.scopeId();
  bool numeric = false;
  uint32_t scope = zone.toUInt(&numeric);
  if (!numeric && !zone.isEmpty()) scope = if_nametoindex(zone.toLocal8Bit().constData());
  std::unique_ptr<TPathProber> prober = std::make_unique<TEnginePathProber>(
      TProbeAddress::Parse(plain.toString().toStdString()), scope, dataSize);
  return prober;
};
#else
TPathForm::TProberFactory TPathForm::ProberFactory = [](const QHostAddress&, uint16_t, QString& error) {
  error = QStringLiteral("This build cannot send the requests of a path trace.");
  return std::unique_ptr<TPathProber>();
};
#endif
