/*
 * Converts addresses between text, socket structures and one family-tagged 16-byte form, and
 * rounds a completion's round trip to µs or ms. An address that cannot be read becomes the unset
 * one, so callers test IsSet() instead of handling errors.
 */
#include "Probe.h"

#include "support/Rounding.h"

#include <arpa/inet.h>
#include <cstring>

std::string TProbeAddress::Text() const
{
  char text[INET6_ADDRSTRLEN] = {};
  if (Family == AF_INET || Family == AF_INET6) inet_ntop(Family, Bytes.data(), text, sizeof text);
  return text;
}

uint32_t TProbeAddress::V4() const
{
  uint32_t address = 0;
  if (Family == AF_INET) std::memcpy(&address, Bytes.data(), 4);
  return address;
}

TProbeAddress TProbeAddress::Of(const sockaddr* address)
{
  if (!address) return {};
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    // Copied rather than cast, as a generic sockaddr pointer promises neither the alignment nor
    // the type of sockaddr_in6. Port and scope ID are not kept.
    std::memcpy(&v6, address, sizeof v6);
    return FromV6(v6.sin6_addr);
  }
  if (address->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return FromV4(v4.sin_addr.s_addr);
  }
  return {};
}

TProbeAddress TProbeAddress::FromV4(uint32_t networkOrder)
{
  TProbeAddress result;
  result.Family = AF_INET;
  std::memcpy(result.Bytes.data(), &networkOrder, 4);
  return result;
}

TProbeAddress TProbeAddress::FromV6(const in6_addr& address)
{
  TProbeAddress result;
  result.Family = AF_INET6;
  std::memcpy(result.Bytes.data(), &address, 16);
  return result;
}

TProbeAddress TProbeAddress::Parse(const std::string& text)
{
  TProbeAddress result;
  if (inet_pton(AF_INET, text.c_str(), result.Bytes.data()) == 1) {
    result.Family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), result.Bytes.data()) == 1) {
    result.Family = AF_INET6;
  } else {
    // Equality compares the bytes too, so they are cleared for a failed parse to equal an unset
    // address.
    result.Bytes = {};
  }
  return result;
}

int64_t TProbeCompletion::RoundTripUs() const
{
  if (RoundTripNs < 0) return -1;
  return static_cast<int64_t>(RoundHalfEven(static_cast<long double>(RoundTripNs) / 1e3L));
}

int32_t TProbeCompletion::RoundTripMs() const
{
  if (RoundTripNs < 0) return -1;
  // Rounded from the ns, not from RoundTripUs: 2500400 ns give 3 ms, but by way of 2500 µs they
  // would give 2.
  return static_cast<int32_t>(RoundHalfEven(static_cast<long double>(RoundTripNs) / 1e6L));
}
