/*
 * Turns bytes into ICMP messages and back without touching a socket or keeping any state. Requests
 * are built in a caller's buffer with the checksum written last. The two parsers fill in a result
 * that starts out as malformed and stays so on an early return, so its kind changes only once the
 * lengths have been checked. For an error report they step into the quoted request to recover its
 * identifier, sequence and destination, which is what ties the report to a request.
 */
#include "IcmpPacket.h"

#include <cstring>

namespace {

uint16_t ReadBE16(const uint8_t* p)
{
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Copied with memcpy because an address in a packet may be unaligned. The bytes keep network
// order, unlike the result of ReadBE16.
uint32_t ReadRaw32(const uint8_t* p)
{
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

constexpr size_t MinIpHeaderSize = 20;
constexpr uint8_t IpProtoIcmp = 1;

// Checks an IPv4 header at P (Length bytes available) and returns its length, or 0 when broken.
size_t IpHeaderLength(const uint8_t* p, size_t length)
{
  if (length < MinIpHeaderSize) return 0;
  if ((p[0] >> 4) != 4) return 0;
  // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, 0x46 gives
  // 24 with options.
  const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
  if (ihl < MinIpHeaderSize || ihl > length) return 0;
  return ihl;
}

bool IsErrorReport(uint8_t type)
{
  return type == ICMP_TYPE_DEST_UNREACHABLE || type == ICMP_TYPE_SOURCE_QUENCH || type == ICMP_TYPE_TIME_EXCEEDED ||
         type == ICMP_TYPE_PARAMETER_PROBLEM;
}

}  // namespace

uint16_t InternetChecksum(const uint8_t* data, size_t length)
{
  // 32 bits hold the carries: a 64 KiB message has at most 32768 words of 0xFFFF, which stays
  // below 2^31.
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += ReadBE16(data + i);
  // An odd last byte is the high half of a word padded with zero: 01 02 03 sums to 0x0102 + 0x0300
  // = 0x0402, and the result is 0xFBFD.
  if (i < length) sum += static_cast<uint32_t>(data[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t* buffer, uint16_t ident, uint16_t sequence, size_t dataSize)
{
  std::memset(buffer, 0, IcmpHeaderSize + dataSize);
  buffer[0] = ICMP_TYPE_ECHO_REQUEST;
  buffer[1] = 0;
  buffer[4] = static_cast<uint8_t>(ident >> 8);
  buffer[5] = static_cast<uint8_t>(ident);
  buffer[6] = static_cast<uint8_t>(sequence >> 8);
  buffer[7] = static_cast<uint8_t>(sequence);
  // The checksum field must still be zero here, as the memset left it. Identifier 1, sequence 2
  // and no data sum to 0x0800 + 1 + 2 = 0x0803, so 0xF7FC is stored.
  const uint16_t sum = InternetChecksum(buffer, IcmpHeaderSize + dataSize);
  buffer[2] = static_cast<uint8_t>(sum >> 8);
  buffer[3] = static_cast<uint8_t>(sum);
}

// Sequence 0x1234 gives data bytes 0xEDCB. The checksum field is not updated here, so the checksum
// has to be computed after this step. A packet without two data bytes is left unchanged.
void CompensateSequence(uint8_t* packet, size_t size)
{
  if (size < IcmpHeaderSize + 2) return;
  packet[IcmpHeaderSize] = static_cast<uint8_t>(~packet[6]);
  packet[IcmpHeaderSize + 1] = static_cast<uint8_t>(~packet[7]);
}

TIcmpPacketInfo ParseIcmpPacket(const uint8_t* buffer, size_t length, bool hasIpHeader)
{
  TIcmpPacketInfo info;
  if (!buffer) return info;
  size_t offset = 0;
  if (hasIpHeader) {
    offset = IpHeaderLength(buffer, length);
    if (offset == 0) return info;
    if (buffer[9] != IpProtoIcmp) return info;
    info.Ttl = buffer[8];
    info.Source = ReadRaw32(buffer + 12);
  }
  const uint8_t* icmp = buffer + offset;
  // Cannot wrap around, since IpHeaderLength accepts no header longer than the buffer. The
  // received length counts here, not the total length field of the IP header.
  const size_t icmpLength = length - offset;
  if (icmpLength < IcmpHeaderSize) return info;

  info.Type = icmp[0];
  info.Code = icmp[1];
  // Summed with its checksum field included, an intact message gives 0xFFFF, whose complement is
  // 0. A mismatch is only recorded; parsing goes on and the caller decides.
  info.ChecksumOk = InternetChecksum(icmp, icmpLength) == 0;

  if (info.Type == ICMP_TYPE_ECHO_REPLY) {
    if (info.Code != 0) {
      info.Kind = pk_Other;
      return info;
    }
    info.Kind = pk_EchoReply;
    info.Ident = ReadBE16(icmp + 4);
    info.Sequence = ReadBE16(icmp + 6);
    info.DataOffset = offset + IcmpHeaderSize;
    info.DataLength = icmpLength - IcmpHeaderSize;
    return info;
  }

  if (!IsErrorReport(info.Type)) {
    info.Kind = pk_Other;
    return info;
  }
  // An error report quotes the IP header and the first 8 bytes of the packet it is about.
  const uint8_t* quoted = icmp + IcmpHeaderSize;
  const size_t quotedLength = icmpLength - IcmpHeaderSize;
  const size_t quotedIp = IpHeaderLength(quoted, quotedLength);
  // The identifier and sequence are in bytes 4 to 7 of the quoted request, so its 8 bytes must
  // follow the quoted IP header. The shortest usable report is therefore 8 + 20 + 8 = 36 bytes.
  if (quotedIp == 0 || quotedLength < quotedIp + IcmpHeaderSize) return info;  // malformed
  if (quoted[9] != IpProtoIcmp) {
    info.Kind = pk_Other;
    return info;
  }
  const uint8_t* request = quoted + quotedIp;
  if (request[0] != ICMP_TYPE_ECHO_REQUEST || request[1] != 0) {
    info.Kind = pk_Other;
    return info;
  }
  info.Kind = pk_ErrorReport;
  info.Destination = ReadRaw32(quoted + 16);
  info.Ident = ReadBE16(request + 4);
  info.Sequence = ReadBE16(request + 6);
  return info;
}

TIcmpPacketInfo ParseIcmp6Packet(const uint8_t* buffer, size_t length)
{
  constexpr size_t ip6HeaderSize = 40;
  constexpr uint8_t nextHeaderIcmp6 = 58;
  TIcmpPacketInfo info;
  if (!buffer || length < IcmpHeaderSize) return info;
  info.Type = buffer[0];
  info.Code = buffer[1];
  info.ChecksumOk = true;
  if (info.Type == ICMP6_TYPE_ECHO_REPLY) {
    // A reply with a nonzero code is classed as other, yet its identifier, sequence and data range
    // are still filled in, unlike in ParseIcmpPacket.
    info.Kind = info.Code == 0 ? pk_EchoReply : pk_Other;
    info.Ident = ReadBE16(buffer + 4);
    info.Sequence = ReadBE16(buffer + 6);
    info.DataOffset = IcmpHeaderSize;
    info.DataLength = length - IcmpHeaderSize;
    return info;
  }
  if (info.Type < ICMP6_TYPE_DEST_UNREACHABLE || info.Type > ICMP6_TYPE_PARAMETER_PROBLEM) {
    info.Kind = pk_Other;
    return info;
  }
  // An error report quotes as much of the packet it is about as fits: the IPv6 header first.
  const uint8_t* quoted = buffer + IcmpHeaderSize;
  const size_t quotedLength = length - IcmpHeaderSize;
  // At least 40 + 8 quoted bytes are needed, 56 with the report's own header; this check covers
  // the fixed offsets read below.
  if (quotedLength < ip6HeaderSize + IcmpHeaderSize || (quoted[0] >> 4) != 6) return info;  // malformed
  const uint8_t* request = quoted + ip6HeaderSize;
  // Only a request with no extension headers is ours: the engine sends none.
  if (quoted[6] != nextHeaderIcmp6 || request[0] != ICMP6_TYPE_ECHO_REQUEST || request[1] != 0) {
    info.Kind = pk_Other;
    return info;
  }
  info.Kind = pk_ErrorReport;
  std::memcpy(info.Destination6, quoted + 24, sizeof info.Destination6);
  info.Ident = ReadBE16(request + 4);
  info.Sequence = ReadBE16(request + 6);
  return info;
}
