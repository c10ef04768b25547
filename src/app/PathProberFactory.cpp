#include "PathForm.h"
#include "path/EnginePathProber.h"

// The window's traces go through the echo engine, as its pings do.
TPathForm::TProberFactory TPathForm::ProberFactory = [](const QHostAddress& address, uint16_t size, QString&) {
  // The data follows the 8 bytes of the ICMP header, as in the main window's requests.
  const auto dataSize = static_cast<uint16_t>(size > 8 ? size - 8 : 0);
  return std::unique_ptr<TPathProber>(std::make_unique<TEnginePathProber>(address, dataSize));
};
