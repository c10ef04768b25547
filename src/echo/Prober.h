#pragma once

#include "Probe.h"

#include <cstdint>
#include <functional>
#include <memory>

// Sends echo requests through the process's ICMP handles (IcmpHandle for IPv4 destinations,
// Icmp6Handle for IPv6, opened by IcmpStartup) and hands each one's completion to OnCompleted on
// the main thread: exactly one per Send, never from inside Send. A prober's completions go to it
// alone; those still due when it is destroyed are dropped. Make, use and destroy it on the main
// thread (the thread of the Qt application; without one, completions are dropped), apart from
// SendOffMainThread.
class TProber {
public:
  using TCompleted = std::function<void(const TProbeCompletion& completion)>;

  // Told on the main thread of a request sent with SendOffMainThread, ahead of its completion:
  // its number, the wall clock (UTC, µs since 1970) just before it was sent, and IP_SUCCESS or the
  // ICMP library's status for its refusal.
  using TSent = std::function<void(uint64_t request, int64_t sentUtcUs, int32_t status)>;

  explicit TProber(TCompleted onCompleted, TSent onSent = {});
  ~TProber();
  TProber(const TProber&) = delete;
  TProber& operator=(const TProber&) = delete;

  // True when the request is on its way; false when it could not be sent (its completion, with
  // fate pf_NotSent, still comes later like any other). Status, when given, receives IP_SUCCESS
  // or the ICMP library's status for the refusal.
  bool Send(const TProbeRequest& request, int32_t* status = nullptr);
  // Send from another thread (the send scheduler's; one thread at a time), where nothing the main
  // thread does holds the request back. The main thread hears of the request through OnSent
  // before its completion: the note enters the main thread's queue ahead of the send, and what
  // follows it in the queue waits until the send has been tried.
  void SendOffMainThread(const TProbeRequest& request);
  // Hands over now, on the main thread, what this prober's requests have waiting there (notes of
  // requests sent off the main thread, completions already read), in order, up to a note whose
  // send is still being tried.
  void DeliverWaiting();

  struct TShared;

private:
  std::shared_ptr<TShared> FShared;
};
