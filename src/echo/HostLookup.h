#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>

// The name lookup behind the pinger's Start: the first IPv4 address of Name (network byte order)
// through getaddrinfo. False when the name does not resolve to an IPv4 address.
bool GetHostByName(const QByteArray& name, uint32_t& address);

// Replaces the lookup (tests count or fake lookups); a null function restores getaddrinfo.
// Returns the previous one.
using THostLookupFunc = std::function<bool(const QByteArray& name, uint32_t& address)>;
THostLookupFunc SetHostLookupFunc(THostLookupFunc func);
