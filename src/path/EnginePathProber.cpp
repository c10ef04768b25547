/*
 * Sends a path trace's probes through the echo engine and turns each outcome into the trace's own
 * result type. The constructor fixes destination, zone, size and timeout, so Send adds only the
 * probe number and hop limit. When a probe settles, FProber's callback passes the completion
 * through Translate to Done, with the number tying it to its Send.
 */
#include "EnginePathProber.h"

#include <algorithm>

#include <net/if.h>

namespace {
// ICMP's and ICMPv6's Time Exceeded.
constexpr uint8_t TimeExceededV4 = 11;
constexpr uint8_t TimeExceededV6 = 3;

TProbeAddress WithoutZone(const QHostAddress& address)
{
  QHostAddress plain = address;
  plain.setScopeId({});
  return TProbeAddress::Parse(plain.toString().toStdString());
}

// A link-local address's zone: an interface's name or number; 0 without one.
uint32_t ZoneIndex(const QHostAddress& address)
{
  const QString zone = address.scopeId();
  bool numeric = false;
  // toUInt yields 0 for a name or an empty zone; only a name is then looked up, and an unknown
  // interface also ends as 0.
  uint32_t scope = zone.toUInt(&numeric);
  if (!numeric && !zone.isEmpty()) scope = if_nametoindex(zone.toLocal8Bit().constData());
  return scope;
}
}  // namespace

TEnginePathProber::TEnginePathProber(const TProbeAddress& destination, uint32_t scopeId, uint16_t dataSize,
                                     uint32_t timeoutMs)
    : FDestination(destination), FScopeId(scopeId), FDataSize(std::max<uint16_t>(dataSize, 2)), FTimeoutMs(timeoutMs),
      FProber([this](const TProbeCompletion& completion) { Done(Translate(completion)); })
{
}

TEnginePathProber::TEnginePathProber(const QHostAddress& destination, uint16_t dataSize, uint32_t timeoutMs)
    : TEnginePathProber(WithoutZone(destination), ZoneIndex(destination), dataSize, timeoutMs)
{
}

void TEnginePathProber::Send(uint32_t number, uint8_t hopLimit)
{
  TProbeRequest request;
  request.Request = number;
  request.Destination = FDestination;
  request.ScopeId = FScopeId;
  request.HopLimit = hopLimit;
  request.DataSize = FDataSize;
  request.TimeoutMs = FTimeoutMs;
  request.OneFlow = true;
  FProber.Send(request);
}

TPathProbeResult TEnginePathProber::Translate(const TProbeCompletion& completion)
{
  TPathProbeResult result;
  result.Number = static_cast<uint32_t>(completion.Request);
  result.HopLimit = static_cast<uint8_t>(completion.HopLimit);
  result.SentUtcUs = completion.SentUtcUs;
  switch (completion.Fate) {
    case pf_Reply: result.Fate = TPathFate::pf_Reply; break;
    case pf_IcmpError: {
      // The family decides first, since type 3 is Time Exceeded in ICMPv6 but Destination
      // Unreachable in ICMP. Any other error type counts as unreachable.
      const uint8_t timeExceeded = completion.From.Family == AF_INET6 ? TimeExceededV6 : TimeExceededV4;
      result.Fate = completion.IcmpType == timeExceeded ? TPathFate::pf_TimeExceeded : TPathFate::pf_Unreachable;
      break;
    }
    case pf_NotSent: result.Fate = TPathFate::pf_NotSent; break;
    case pf_TimedOut:
    case pf_Abandoned: result.Fate = TPathFate::pf_TimedOut; break;
  }
  // Only an answer has a round trip and a sender; the other fates keep the result's defaults.
  if (result.Fate == TPathFate::pf_Reply || result.Fate == TPathFate::pf_TimeExceeded ||
      result.Fate == TPathFate::pf_Unreachable) {
    result.RttUs = completion.RoundTripUs();
    result.Address = QString::fromStdString(completion.From.Text());
  }
  return result;
}

QHostAddress PreferredAddress(const QList<QHostAddress>& addresses)
{
  // Two passes, so an IPv4 address wins even when listed after an IPv6 one.
  for (const QHostAddress& a : addresses)
    if (a.protocol() == QAbstractSocket::IPv4Protocol) return a;
  for (const QHostAddress& a : addresses)
    if (a.protocol() == QAbstractSocket::IPv6Protocol) return a;
  return {};
}
