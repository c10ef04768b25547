#pragma once

#include "IcmpEchoResult.h"
#include "IcmpSocket.h"

#include <cstdint>
#include <netinet/in.h>

// The records and calls of the Windows ICMP library that the echo pinger is written against,
// implemented on Linux ICMP sockets (IcmpEngine).

#pragma pack(push, 1)
struct TOption_Information {
  uint8_t Ttl;
  uint8_t Tos;
  uint8_t Flags;
  uint8_t OptionsSize;
  uint32_t OptionsData;  // a 32-bit pointer in the original layout; unused here
};

struct TsmICMP_Echo_Reply {
  int32_t Address;        // IPv4 address of the replying host, network byte order
  int32_t Status;         // IP_SUCCESS when an echo reply arrived
  int32_t RoundTripTime;  // ms
  uint16_t DataSize;      // echoed data bytes held in Data
  uint16_t Reserved;
  uint32_t DataPtr;  // a 32-bit pointer in the original layout; always 0 here (the data is in Data)
  TOption_Information Options;
  uint8_t Data[256];
};
#pragma pack(pop)

static_assert(sizeof(TOption_Information) == 8);
static_assert(sizeof(TsmICMP_Echo_Reply) == 284);

// The ICMP library's status numbers.
enum : int32_t {
  IP_SUCCESS = 0,
  IP_BUF_TOO_SMALL = 11001,
  IP_DEST_NET_UNREACHABLE = 11002,
  IP_DEST_HOST_UNREACHABLE = 11003,
  IP_DEST_PROT_UNREACHABLE = 11004,
  IP_DEST_PORT_UNREACHABLE = 11005,
  IP_NO_RESOURCES = 11006,
  IP_BAD_OPTION = 11007,
  IP_PACKET_TOO_BIG = 11009,
  IP_REQ_TIMED_OUT = 11010,
  IP_TTL_EXPIRED_TRANSIT = 11013,
  IP_TTL_EXPIRED_REASSEM = 11014,
  IP_PARAM_PROBLEM = 11015,
  IP_SOURCE_QUENCH = 11016,
  IP_BAD_DESTINATION = 11018,
  IP_GENERAL_FAILURE = 11050,
};

// A handle names one open ICMP socket (TIcmpEngine); handles are never reused within a process.
using TIcmpHandle = intptr_t;
inline constexpr TIcmpHandle INVALID_HANDLE_VALUE = -1;

// Opens the ICMP socket (datagram where allowed, raw otherwise). On failure returns
// INVALID_HANDLE_VALUE; OpenResult, when given, receives why each socket kind was refused.
TIcmpHandle IcmpCreateFile(TIcmpSocketOpenResult* openResult = nullptr);

// The same for ICMPv6 (the handle then takes only IPv6 destinations).
TIcmpHandle Icmp6CreateFile(TIcmpSocketOpenResult* openResult = nullptr);

// Closes the socket; every request waiting on it completes at once with IP_GENERAL_FAILURE.
// Returns false for a handle that is not open.
bool IcmpCloseHandle(TIcmpHandle handle);

// The asynchronous echo call: sends one echo request of RequestSize bytes of RequestData to
// DestinationAddress (network byte order) without blocking and returns; Completion runs once
// with the reply, the error report, the time-out after Timeout ms, or the closing of the handle.
// Returns false when the request could not be sent; Completion has then already run on this
// thread. Of RequestOptions (may be null) only Ttl counts: the request's hop limit, 0 for the
// socket's default.
bool IcmpSendEcho2(TIcmpHandle handle, TIcmpCompletion completion, uint32_t destinationAddress, const void* requestData,
                   uint16_t requestSize, const TOption_Information* requestOptions, uint32_t timeout);

// The same to an IPv6 destination (its scope for a link-local address included), through a handle
// from Icmp6CreateFile.
bool Icmp6SendEcho2(TIcmpHandle handle, TIcmpCompletion completion, const sockaddr_in6& destination,
                    const void* requestData, uint16_t requestSize, const TOption_Information* requestOptions,
                    uint32_t timeout);

// The blocking echo call, on top of the asynchronous one: waits for the request's end and fills
// the reply head at the start of ReplyBuffer (Status, RoundTripTime, Address, DataSize,
// Options.Ttl) and as much echoed data as fits behind it. Returns the number of replies (1 or 0).
uint32_t IcmpSendEcho(TIcmpHandle handle, uint32_t destinationAddress, const void* requestData, uint16_t requestSize,
                      const TOption_Information* requestOptions, void* replyBuffer, uint32_t replySize,
                      uint32_t timeout);
uint32_t Icmp6SendEcho(TIcmpHandle handle, const sockaddr_in6& destination, const void* requestData,
                       uint16_t requestSize, const TOption_Information* requestOptions, void* replyBuffer,
                       uint32_t replySize, uint32_t timeout);
