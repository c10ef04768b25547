#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// What became of one request of a path trace.
enum class TPathFate : uint8_t {
  pf_Reply,         // an echo reply: the destination answered
  pf_TimeExceeded,  // a router on the way answered that the hop limit ran out there
  pf_Unreachable,   // an ICMP error other than Time Exceeded: the path ends at its sender
  pf_TimedOut,      // nothing came back in time
  pf_NotSent,       // the request could not be sent
};

// One settled request of a path trace, as a prober hands it to the tracer.
struct TPathProbeResult {
  uint32_t Number = 0;   // the tracer's own number of the request
  uint8_t HopLimit = 0;  // the IPv4 TTL / IPv6 hop limit it was sent with
  int64_t SentUtcUs = 0;
  TPathFate Fate = TPathFate::pf_TimedOut;
  int64_t RttUs = -1;  // for an answer (reply or error), else -1
  QString Address;     // who answered; empty when no one did
};

// Sends the requests of one path trace, all to one destination and in one flow (one identifier,
// one checksum), and reports each one's end once, on the thread that sends. The tracer depends on
// this and nothing else of the echo engine, so that tests drive it with a scripted prober.
class TPathProber {
public:
  using TDone = std::function<void(const TPathProbeResult& result)>;

  virtual ~TPathProber() = default;
  // The destination as text ("192.0.2.1", "2001:db8::1").
  virtual QString Destination() const = 0;
  // Sends request `number` with the given hop limit; its result comes through the done handler
  // later, or before this returns when it could not be sent (fate pf_NotSent).
  virtual void Send(uint32_t number, uint8_t hopLimit) = 0;
  void SetDone(TDone done) { FDone = std::move(done); }

protected:
  void Done(const TPathProbeResult& result) const
  {
    if (FDone) FDone(result);
  }

private:
  TDone FDone;
};
