#pragma once

#include "Probe.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// What became of one echo request, as an asynchronous echo call reports it.
struct TIcmpEchoResult {
  TProbeFate Fate = pf_NotSent;
  int32_t Status = 0;             // the ICMP library's status: IP_SUCCESS (0) when an echo reply arrived
  int32_t RoundTripTime = 0;      // ms, for a reply
  uint32_t Address = 0;           // who answered or reported, network byte order (IPv4)
  uint8_t Ttl = 0;                // of the reply, when known
  const uint8_t* Data = nullptr;  // the echoed data, valid only while the completion runs
  size_t DataSize = 0;
  // What the kernel said, unrounded: from the send to the reply or the error report (-1 when
  // neither came), who answered (IPv4 or IPv6), the report's own type and code, and when and
  // with which hop limit the request left. Requests refused before their send have SentRealNs 0.
  int64_t RoundTripNs = -1;
  TProbeAddress From;
  uint8_t ErrorType = 0;
  uint8_t ErrorCode = 0;
  int64_t SentRealNs = 0;
  int HopLimit = 0;
  int SendErrno = 0;  // the send's errno, for a request the kernel refused
};

// Runs exactly once per request, on the engine's receiving thread or on a thread that is sending
// through the same handle; it must not block, send or close the handle.
using TIcmpCompletion = std::function<void(const TIcmpEchoResult& result)>;

// How a request leaves, beyond its destination and data.
struct TIcmpSendOptions {
  int HopLimit = 0;      // IPv4 TTL / IPv6 hop limit, 1 to 255; 0 for the socket's default
  bool OneFlow = false;  // the same checksum for every sequence: the first two data bytes make up for it
};
