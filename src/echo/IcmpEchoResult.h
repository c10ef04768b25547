#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// What became of one echo request, as an asynchronous echo call reports it.
struct TIcmpEchoResult {
  int32_t Status = 0;             // the ICMP library's status: IP_SUCCESS (0) when an echo reply arrived
  int32_t RoundTripTime = 0;      // ms, for a reply
  uint32_t Address = 0;           // who answered or reported, network byte order
  uint8_t Ttl = 0;                // of the reply, when known
  const uint8_t* Data = nullptr;  // the echoed data, valid only while the completion runs
  size_t DataSize = 0;
};

// Runs exactly once per request, on the engine's receiving thread or on a thread that is sending
// through the same handle; it must not block, send or close the handle.
using TIcmpCompletion = std::function<void(const TIcmpEchoResult& result)>;
