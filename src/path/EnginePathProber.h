#pragma once

#include "PathProbe.h"
#include "echo/Probe.h"
#include "echo/Prober.h"

#include <QHostAddress>
#include <QList>

#include <cstdint>

// The path prober on the echo engine: every request to one destination, in one flow (the
// process's identifier and one checksum), through the process's ICMP handles, which must be open
// (IcmpStartup).
class TEnginePathProber : public TPathProber {
public:
  // Requests wait this long for an answer: routers on long paths answer late, and a round
  // settles only once every request of it has.
  static constexpr uint32_t DefaultTimeoutMs = 3000;

  TEnginePathProber(const TProbeAddress& destination, uint32_t scopeId = 0, uint16_t dataSize = 56,
                    uint32_t timeoutMs = DefaultTimeoutMs);
  // To an address as Qt gives it, a link-local address's zone (an interface's name or number)
  // kept.
  explicit TEnginePathProber(const QHostAddress& destination, uint16_t dataSize = 56,
                             uint32_t timeoutMs = DefaultTimeoutMs);

  QString Destination() const override { return QString::fromStdString(FDestination.Text()); }
  void Send(uint32_t number, uint8_t hopLimit) override;

  // What a settled probe means to a path trace.
  static TPathProbeResult Translate(const TProbeCompletion& completion);

private:
  TProbeAddress FDestination;
  uint32_t FScopeId;
  uint16_t FDataSize;
  uint32_t FTimeoutMs;
  TProber FProber;
};

// The address a trace to a name goes to: the first IPv4 address, else the first IPv6 one, as the
// monitors choose; null when there is neither.
QHostAddress PreferredAddress(const QList<QHostAddress>& addresses);
