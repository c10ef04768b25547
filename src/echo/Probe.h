#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

// An IPv4 or IPv6 address: a destination, or whoever answered a probe. An IPv4 address keeps its
// 4 bytes first and the rest zero.
struct TProbeAddress {
  int Family = AF_UNSPEC;  // AF_INET, AF_INET6, or AF_UNSPEC for none
  std::array<uint8_t, 16> Bytes{};

  bool operator==(const TProbeAddress& other) const = default;
  bool IsSet() const { return Family != AF_UNSPEC; }
  // "192.0.2.1", "2001:db8::1"; empty for none.
  std::string Text() const;
  // IPv4 in network byte order.
  uint32_t V4() const;

  static TProbeAddress Of(const sockaddr* address);  // AF_INET or AF_INET6; none for anything else
  static TProbeAddress FromV4(uint32_t networkOrder);
  static TProbeAddress FromV6(const in6_addr& address);
  // Parses an IPv4 or IPv6 address in text; none when Text is neither.
  static TProbeAddress Parse(const std::string& text);
};

// What became of a probe.
enum class TProbeFate : uint8_t {
  pf_Reply,      // an echo reply from the destination
  pf_TimedOut,   // nothing came back in time
  pf_IcmpError,  // an ICMP error report about it: Time Exceeded from a router, Unreachable, ...
  pf_NotSent,    // the kernel refused to send it (SendErrno says why), or no socket was open
  pf_Abandoned,  // the socket closed or stopped receiving while it waited
};
using enum TProbeFate;

// One settled probe, as the kernel told it.
struct TProbeCompletion {
  uint64_t Request = 0;   // the caller's number for the request
  int64_t SentUtcUs = 0;  // wall clock (UTC) just before the send, µs since 1970
  TProbeFate Fate = pf_NotSent;
  // The ICMP library's status (IcmpDll.h): IP_SUCCESS for a reply, IP_REQ_TIMED_OUT,
  // IP_TTL_EXPIRED_TRANSIT for Time Exceeded, ...
  int32_t Status = 0;
  // The report's own ICMP or ICMPv6 type and code, for pf_IcmpError.
  uint8_t IcmpType = 0;
  uint8_t IcmpCode = 0;
  // From the send to the reply or the error report, from the kernel's stamps where it gave them;
  // -1 for a time-out and for a probe not sent.
  int64_t RoundTripNs = -1;
  // Who answered: the destination for a reply, the router (or host) that sent an error report;
  // none otherwise.
  TProbeAddress From;
  // The hop limit (IPv4 TTL, IPv6 hop limit) the request was sent with: the one asked for, or the
  // socket's default.
  int HopLimit = 0;
  // The reply's own TTL or hop limit as it arrived, 0 when unknown or not a reply.
  int ReplyTtl = 0;
  int SendErrno = 0;  // for pf_NotSent: the errno of the send (0 when no socket was open)

  // The round trip in whole µs, or in whole ms as the main window shows it, rounded half to even;
  // -1 when there is none.
  int64_t RoundTripUs() const;
  int32_t RoundTripMs() const;
};

// How one request goes out.
struct TProbeRequest {
  uint64_t Request = 0;  // handed back in its completion
  TProbeAddress Destination;
  uint32_t ScopeId = 0;  // of an IPv6 link-local destination
  // IPv4 TTL / IPv6 hop limit, 1 to 255; 0 for the socket's default.
  int HopLimit = 0;
  // Echo data bytes after the 8-byte ICMP header (zeros, apart from the flow's two bytes).
  uint16_t DataSize = 56;
  uint32_t TimeoutMs = 10000;
  // Every request of one flow leaves with the same identifier (that of the process's socket) and
  // the same ICMP checksum, whatever its sequence number: the first two data bytes make up for
  // the sequence. Routers that balance load by flow then send all of them the same way. Needs
  // DataSize >= 2.
  bool OneFlow = false;
};
