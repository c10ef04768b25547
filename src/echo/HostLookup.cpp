/*
 * Turns host names into socket addresses with blocking getaddrinfo calls, taking the first result.
 * IPv4 lookups go through a replaceable function held in a static; IPv6 ones call getaddrinfo
 * directly, so a replacement does not affect them.
 */
#include "HostLookup.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool LookUpWithGetAddrInfo(const QByteArray& name, uint32_t& address)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type, so that getaddrinfo does not list an address once per type.
  hints.ai_socktype = SOCK_RAW;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ok = true;
  }
  freeaddrinfo(found);
  return ok;
}

THostLookupFunc& CurrentFunc()
{
  static THostLookupFunc func = LookUpWithGetAddrInfo;
  return func;
}

}  // namespace

bool GetHostByName(const QByteArray& name, uint32_t& address)
{
  return CurrentFunc()(name, address);
}

THostLookupFunc SetHostLookupFunc(THostLookupFunc func)
{
  THostLookupFunc previous = std::move(CurrentFunc());
  // An empty function is never stored, as calling one would throw.
  CurrentFunc() = func ? std::move(func) : THostLookupFunc(LookUpWithGetAddrInfo);
  return previous;
}

bool LookUpIPv6(const QByteArray& name, sockaddr_in6& address)
{
  QByteArray host = name;
  // "[::1]" has 5 characters and keeps the middle 3, as getaddrinfo takes no brackets.
  if (host.size() > 2 && host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* found = nullptr;
  if (host.isEmpty() || getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  if (found->ai_family == AF_INET6 && found->ai_addrlen >= sizeof(sockaddr_in6)) {
    // The whole structure is copied, so the zone's sin6_scope_id comes along.
    std::memcpy(&address, found->ai_addr, sizeof address);
    ok = true;
  }
  freeaddrinfo(found);
  return ok;
}
