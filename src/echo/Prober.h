#pragma once

#include "Probe.h"

#include <cstdint>
#include <functional>
#include <memory>

// Sends echo requests through the process's ICMP handles (IcmpHandle for IPv4 destinations,
// Icmp6Handle for IPv6, opened by IcmpStartup) and hands each one's completion to OnCompleted on
// the main thread: exactly one per Send, never from inside Send. A prober's completions go to it
// alone; those still due when it is destroyed are dropped. Make, use and destroy it on the main
// thread (the thread of the Qt application; without one, completions are dropped).
class TProber {
public:
  using TCompleted = std::function<void(const TProbeCompletion& completion)>;

  explicit TProber(TCompleted onCompleted);
  ~TProber();
  TProber(const TProber&) = delete;
  TProber& operator=(const TProber&) = delete;

  // True when the request is on its way; false when it could not be sent (its completion, with
  // fate pf_NotSent, still comes later like any other). Status, when given, receives IP_SUCCESS
  // or the ICMP library's status for the refusal.
  bool Send(const TProbeRequest& request, int32_t* status = nullptr);

  struct TShared;

private:
  std::shared_ptr<TShared> FShared;
};
