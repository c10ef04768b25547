#pragma once

#include <QString>
#include <functional>
#include <memory>

// A host name looked up on a thread of its own, so that a slow or dead name server holds back
// only the host that needs it: not the sends of others, nor the main thread. The lookup is the
// echo pinger's (GetHostByName, then LookUpIPv6); its result is the address as text, which the
// pinger then takes without a lookup. Made and used on a thread with a Qt event loop (the main
// thread), where Done runs.
class TAsyncHostLookup {
public:
  // Address: the first address found, as text ("192.0.2.1", "fe80::1%eth0"); empty when the name
  // did not resolve.
  using TDone = std::function<void(const QString& address)>;

  // Starts looking name up; Done follows on this thread unless the lookup is cancelled first.
  TAsyncHostLookup(const QString& name, TDone done);
  // Cancels: Done never runs. A lookup still waiting for its name server ends on its own thread.
  ~TAsyncHostLookup();
  TAsyncHostLookup(const TAsyncHostLookup&) = delete;
  TAsyncHostLookup& operator=(const TAsyncHostLookup&) = delete;

  // Whether name is an address already (IPv4 dotted, or IPv6 with its zone, bracketed or not),
  // which needs no lookup.
  static bool IsAddress(const QString& name);

  struct TState;

private:
  std::shared_ptr<TState> FState;
};
