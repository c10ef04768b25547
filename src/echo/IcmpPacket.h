#pragma once

#include <cstddef>
#include <cstdint>

// ICMP message types the engine sends or understands.
enum : uint8_t {
  ICMP_TYPE_ECHO_REPLY = 0,
  ICMP_TYPE_DEST_UNREACHABLE = 3,
  ICMP_TYPE_SOURCE_QUENCH = 4,
  ICMP_TYPE_ECHO_REQUEST = 8,
  ICMP_TYPE_TIME_EXCEEDED = 11,
  ICMP_TYPE_PARAMETER_PROBLEM = 12,
};

// ICMPv6 message types the engine sends or understands.
enum : uint8_t {
  ICMP6_TYPE_DEST_UNREACHABLE = 1,
  ICMP6_TYPE_PACKET_TOO_BIG = 2,
  ICMP6_TYPE_TIME_EXCEEDED = 3,
  ICMP6_TYPE_PARAMETER_PROBLEM = 4,
  ICMP6_TYPE_ECHO_REQUEST = 128,
  ICMP6_TYPE_ECHO_REPLY = 129,
};

inline constexpr size_t IcmpHeaderSize = 8;

enum class TIcmpPacketKind : uint8_t {
  pk_Malformed,    // too short or a broken IP header
  pk_EchoReply,    // type 0 code 0
  pk_ErrorReport,  // unreachable, time exceeded, ... about one of our echo requests
  pk_Other,        // any other ICMP message (our own requests seen on a raw socket, ...)
};
using enum TIcmpPacketKind;

// What a received ICMP packet says. For an error report, Ident, Sequence and Destination are the
// ones of the echo request it quotes; Type and Code are the report's own.
struct TIcmpPacketInfo {
  TIcmpPacketKind Kind = pk_Malformed;
  uint8_t Type = 0;
  uint8_t Code = 0;
  uint16_t Ident = 0;     // host byte order
  uint16_t Sequence = 0;  // host byte order
  bool ChecksumOk = false;
  uint32_t Source = 0;            // network byte order; from the IP header (raw sockets only)
  uint32_t Destination = 0;       // network byte order; the quoted request's target (error reports on raw sockets)
  uint8_t Destination6[16] = {};  // the same for an ICMPv6 error report
  uint8_t Ttl = 0;
  size_t DataOffset = 0;  // the echoed data of a reply: buffer offset and length
  size_t DataLength = 0;
};

// The Internet checksum (RFC 1071) of Length bytes; a packet whose checksum field is filled in
// sums to 0.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// Writes an echo request (header + DataSize zero bytes) into Buffer, which must hold
// IcmpHeaderSize + DataSize bytes. The checksum is filled in (datagram sockets recompute it).
void BuildEchoRequest(uint8_t* buffer, uint16_t ident, uint16_t sequence, size_t dataSize);

// Sets the first two data bytes of the echo request in Packet (Size bytes, at least
// IcmpHeaderSize + 2) to the ones' complement of its sequence number, so that the two always sum to
// 0xFFFF: the checksum of requests that differ only in their sequence is then the same. Routers
// that balance load by a hash of the ICMP header keep them on one path.
void CompensateSequence(uint8_t* packet, size_t size);

// Reads a packet as a socket delivered it: with the IP header in front (raw sockets) or without
// (datagram ICMP sockets). Never reads outside Buffer[0, Length).
TIcmpPacketInfo ParseIcmpPacket(const uint8_t* buffer, size_t length, bool hasIpHeader);

// Reads an ICMPv6 message as both kinds of ICMPv6 socket deliver it (without the IPv6 header). The
// kernel has checked its checksum already, which needs the IPv6 addresses: ChecksumOk is set for
// every message long enough to have one. Never reads outside Buffer[0, Length).
TIcmpPacketInfo ParseIcmp6Packet(const uint8_t* buffer, size_t length);
