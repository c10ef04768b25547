#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <netinet/in.h>

// The name lookup behind the pinger's Start: the first IPv4 address of Name (network byte order)
// through getaddrinfo. False when the name does not resolve to an IPv4 address.
bool GetHostByName(const QByteArray& name, uint32_t& address);

// Replaces the lookup (tests count or fake lookups); a null function restores getaddrinfo.
// Returns the previous one.
using THostLookupFunc = std::function<bool(const QByteArray& name, uint32_t& address)>;
THostLookupFunc SetHostLookupFunc(THostLookupFunc func);

// Where a host has no IPv4 address: an IPv6 literal ("::1", "fe80::1%eth0" with its zone, or
// bracketed as "[::1]"), else the name's first IPv6 address through getaddrinfo. False when there
// is neither.
bool LookUpIPv6(const QByteArray& name, sockaddr_in6& address);
