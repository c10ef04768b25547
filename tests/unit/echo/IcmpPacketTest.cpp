/*
 * Checks the checksum, the building of echo requests and the sorting of received ICMP and ICMPv6
 * messages on byte vectors alone, with no socket. Small helpers assemble headers, replies and
 * error reports, which the tests join into packets and then damage one byte at a time or cut
 * short. The parsers must tell replies, reports about an echo request, other messages and
 * malformed input apart, and must find the identifier and sequence in each of the first two.
 */
#include "echo/IcmpPacket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <set>
#include <vector>

namespace {

// An IPv4 header (20 bytes, no options) for protocol ICMP from Source to Destination.
std::vector<uint8_t> IpHeader(const char* source, const char* destination, uint8_t ttl = 64)
{
  std::vector<uint8_t> ip(20, 0);
  // Version 4 with a header length of 5 words, so 5 * 4 = 20 bytes. The total length and header
  // checksum stay 0, so these tests also need a parser that takes the size from its argument.
  ip[0] = 0x45;
  ip[8] = ttl;
  ip[9] = 1;
  // inet_addr already gives network byte order, so the addresses are copied as they are, without
  // swapping.
  const uint32_t s = inet_addr(source), d = inet_addr(destination);
  std::memcpy(&ip[12], &s, 4);
  std::memcpy(&ip[16], &d, 4);
  return ip;
}

std::vector<uint8_t> EchoReply(uint16_t ident, uint16_t sequence, size_t dataSize)
{
  std::vector<uint8_t> packet(IcmpHeaderSize + dataSize);
  // The reply starts as a request with the same identifier, sequence and zeroed data; only the
  // type and the checksum have to change.
  BuildEchoRequest(packet.data(), ident, sequence, dataSize);
  packet[0] = ICMP_TYPE_ECHO_REPLY;
  // The checksum covers its own field, which must be 0 while summing; the old request's value left
  // here would spoil the result. It is then stored high byte first.
  packet[2] = packet[3] = 0;
  const uint16_t sum = InternetChecksum(packet.data(), packet.size());
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
  return packet;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(InternetChecksum, MatchesKnownValues)
{
  // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2; the checksum is its complement.
  const uint8_t words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(InternetChecksum(words, sizeof words), 0x220d);
  // An odd trailing byte counts as the high byte of a last word.
  const uint8_t odd[] = {0x12};
  // The single byte becomes the word 0x1200, whose complement is 0xEDFF. The cast drops the upper
  // bits that ~ sets after promotion to int. With no bytes the sum is 0 and the result 0xFFFF.
  EXPECT_EQ(InternetChecksum(odd, 1), static_cast<uint16_t>(~0x1200));
  EXPECT_EQ(InternetChecksum(nullptr, 0), 0xFFFF);
}

class EchoRoundTrip : public testing::TestWithParam<size_t> {};

TEST_P(EchoRoundTrip, BuiltRequestIsValidAndRepliesParseBack)
{
  const size_t dataSize = GetParam();
  // The 0xEE filling shows that BuildEchoRequest clears the data bytes itself instead of relying
  // on a zeroed buffer.
  std::vector<uint8_t> request(IcmpHeaderSize + dataSize, 0xEE);
  BuildEchoRequest(request.data(), 0xBEEF, 0xFFFF, dataSize);
  EXPECT_EQ(request[0], ICMP_TYPE_ECHO_REQUEST);
  // Summing a message with its correct checksum in place gives 0, which is how a receiver verifies
  // it.
  EXPECT_EQ(InternetChecksum(request.data(), request.size()), 0);
  for (size_t i = IcmpHeaderSize; i < request.size(); ++i) ASSERT_EQ(request[i], 0) << "data byte " << i;

  const std::vector<uint8_t> reply = EchoReply(0xBEEF, 0xFFFF, dataSize);
  const TIcmpPacketInfo plain = ParseIcmpPacket(reply.data(), reply.size(), false);
  EXPECT_EQ(plain.Kind, pk_EchoReply);
  EXPECT_EQ(plain.Ident, 0xBEEF);
  EXPECT_EQ(plain.Sequence, 0xFFFF);
  EXPECT_TRUE(plain.ChecksumOk);
  EXPECT_EQ(plain.DataOffset, IcmpHeaderSize);
  EXPECT_EQ(plain.DataLength, dataSize);

  // A TTL of 42 instead of the helper's default 64 shows that the value is read from the header.
  // The data offset now counts from the start of the IP header: 20 + 8 = 28.
  const std::vector<uint8_t> withIp = Concat(IpHeader("127.0.0.1", "127.0.0.1", 42), reply);
  const TIcmpPacketInfo raw = ParseIcmpPacket(withIp.data(), withIp.size(), true);
  EXPECT_EQ(raw.Kind, pk_EchoReply);
  EXPECT_EQ(raw.Source, inet_addr("127.0.0.1"));
  EXPECT_EQ(raw.Ttl, 42);
  EXPECT_EQ(raw.DataOffset, 20 + IcmpHeaderSize);
  EXPECT_EQ(raw.DataLength, dataSize);
}

// Covers no data at all, an odd length that ends in a half word, and sizes up to a large packet.
INSTANTIATE_TEST_SUITE_P(DataSizes, EchoRoundTrip, testing::Values(0, 1, 6, 56, 8188));

TEST(ParseIcmpPacket, FlagsACorruptedChecksum)
{
  std::vector<uint8_t> reply = EchoReply(1, 2, 56);
  // Byte 20 lies in the data, after the 8-byte header. The packet keeps its kind, so a caller has
  // to look at ChecksumOk as well as Kind.
  reply[20] ^= 0x01;
  const TIcmpPacketInfo info = ParseIcmpPacket(reply.data(), reply.size(), false);
  EXPECT_EQ(info.Kind, pk_EchoReply);
  EXPECT_FALSE(info.ChecksumOk);
}

struct TMalformedCase {
  const char* Name;
  std::vector<uint8_t> Packet;
  bool HasIpHeader;
};

class MalformedPacket : public testing::TestWithParam<TMalformedCase> {};

TEST_P(MalformedPacket, IsRejected)
{
  const TMalformedCase& c = GetParam();
  EXPECT_EQ(ParseIcmpPacket(c.Packet.data(), c.Packet.size(), c.HasIpHeader).Kind, pk_Malformed);
}

std::vector<TMalformedCase> MalformedCases()
{
  const std::vector<uint8_t> reply = EchoReply(1, 2, 0);
  std::vector<uint8_t> badVersion = Concat(IpHeader("127.0.0.1", "127.0.0.1"), reply);
  // Only the version becomes 6; the length nibble stays 5, so the version alone must cause the
  // rejection.
  badVersion[0] = 0x65;
  std::vector<uint8_t> longIhl = Concat(IpHeader("127.0.0.1", "127.0.0.1"), reply);
  longIhl[0] = 0x4F;  // 60-byte header in a 28-byte packet
  std::vector<uint8_t> shortIhl = Concat(IpHeader("127.0.0.1", "127.0.0.1"), reply);
  // A header length of 4 words is 16 bytes, below the 20 that an IPv4 header needs.
  shortIhl[0] = 0x44;
  std::vector<uint8_t> notIcmp = Concat(IpHeader("127.0.0.1", "127.0.0.1"), reply);
  notIcmp[9] = 17;
  // An error report must quote an IP header and the start of the request. Ten data bytes cannot
  // hold even the 20-byte header.
  std::vector<uint8_t> truncatedQuote = EchoReply(0, 0, 10);
  truncatedQuote[0] = ICMP_TYPE_DEST_UNREACHABLE;
  return {
      {"Empty", {}, false},
      {"SevenBytes", std::vector<uint8_t>(reply.begin(), reply.begin() + 7), false},
      {"IpHeaderOnly", IpHeader("127.0.0.1", "127.0.0.1"), true},
      {"ShortIpHeader", std::vector<uint8_t>(19, 0x45), true},
      {"IpVersion6", badVersion, true},
      {"IhlPastEnd", longIhl, true},
      {"IhlBelowMinimum", shortIhl, true},
      {"NotIcmp", notIcmp, true},
      {"TruncatedErrorQuote", truncatedQuote, false},
  };
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedPacket, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<TMalformedCase>& row) { return row.param.Name; });

TEST(ParseIcmpPacket, ReadsTheRequestQuotedByAnErrorReport)
{
  std::vector<uint8_t> request(IcmpHeaderSize);
  BuildEchoRequest(request.data(), 0x1234, 0x0102, 0);
  // The finished packet is nested: outer IP header at 0, report at 20, quoted IP header at 28,
  // quoted request at 48, 56 bytes in all.
  const std::vector<uint8_t> quoted = Concat(IpHeader("10.0.0.1", "192.0.2.7"), request);
  std::vector<uint8_t> report(IcmpHeaderSize, 0);
  report[0] = ICMP_TYPE_DEST_UNREACHABLE;
  report[1] = 1;
  report = Concat(report, quoted);
  // Summed only after the quote is appended, because the report's checksum covers the quoted bytes
  // too.
  const uint16_t sum = InternetChecksum(report.data(), report.size());
  report[2] = static_cast<uint8_t>(sum >> 8);
  report[3] = static_cast<uint8_t>(sum);
  const std::vector<uint8_t> packet = Concat(IpHeader("10.0.0.254", "10.0.0.1"), report);

  const TIcmpPacketInfo info = ParseIcmpPacket(packet.data(), packet.size(), true);
  EXPECT_EQ(info.Kind, pk_ErrorReport);
  EXPECT_EQ(info.Type, ICMP_TYPE_DEST_UNREACHABLE);
  EXPECT_EQ(info.Code, 1);
  EXPECT_EQ(info.Ident, 0x1234);
  EXPECT_EQ(info.Sequence, 0x0102);
  // Destination comes from the quoted header and names the host that was pinged, while Source
  // comes from the outer header and names the router that reported.
  EXPECT_EQ(info.Destination, inet_addr("192.0.2.7"));
  EXPECT_EQ(info.Source, inet_addr("10.0.0.254"));
  EXPECT_TRUE(info.ChecksumOk);

  // A report about anything but an echo request is not ours.
  std::vector<uint8_t> aboutReply = packet;
  // 20 + 8 + 20 = 48 is the type byte of the quoted message. The report's checksum no longer
  // matches, yet the kind is still decided by the quote.
  aboutReply[20 + 8 + 20] = ICMP_TYPE_ECHO_REPLY;
  EXPECT_EQ(ParseIcmpPacket(aboutReply.data(), aboutReply.size(), true).Kind, pk_Other);
}

TEST(ParseIcmpPacket, OtherMessagesAreNotReplies)
{
  std::vector<uint8_t> request(IcmpHeaderSize + 4);
  BuildEchoRequest(request.data(), 1, 1, 4);
  EXPECT_EQ(ParseIcmpPacket(request.data(), request.size(), false).Kind, pk_Other);
  std::vector<uint8_t> oddCode = EchoReply(1, 1, 0);
  // An echo reply has code 0; the right type with another code is not accepted as one.
  oddCode[1] = 3;
  EXPECT_EQ(ParseIcmpPacket(oddCode.data(), oddCode.size(), false).Kind, pk_Other);
}

namespace {

// An ICMPv6 echo message as an ICMPv6 socket delivers it (no IPv6 header, checksum left 0: the
// kernel checks it before delivery).
std::vector<uint8_t> Echo6(uint8_t type, uint16_t ident, uint16_t sequence, size_t dataSize)
{
  std::vector<uint8_t> packet(IcmpHeaderSize + dataSize, 0);
  packet[0] = type;
  packet[4] = static_cast<uint8_t>(ident >> 8);
  packet[5] = static_cast<uint8_t>(ident);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  return packet;
}

// A report of Type about Request sent to Destination: the report's header, then the quoted
// IPv6 header (next header NextHeader) and the request.
std::vector<uint8_t> Report6(uint8_t type, const char* destination, const std::vector<uint8_t>& request,
                             uint8_t nextHeader = 58)
{
  std::vector<uint8_t> report(IcmpHeaderSize, 0);
  report[0] = type;
  std::vector<uint8_t> ip6(40, 0);
  // The top nibble is version 6. Next header and hop limit follow at bytes 6 and 7, the source at
  // 8 and the destination at 24; the payload length stays 0.
  ip6[0] = 0x60;
  ip6[6] = nextHeader;
  ip6[7] = 64;
  inet_pton(AF_INET6, "::1", &ip6[8]);
  inet_pton(AF_INET6, destination, &ip6[24]);
  return Concat(Concat(report, ip6), request);
}

}  // namespace

TEST(ParseIcmp6Packet, ReadsRepliesAndTheRequestsThatReportsQuote)
{
  const std::vector<uint8_t> reply = Echo6(ICMP6_TYPE_ECHO_REPLY, 0xBEEF, 0xFFFF, 56);
  const TIcmpPacketInfo info = ParseIcmp6Packet(reply.data(), reply.size());
  EXPECT_EQ(info.Kind, pk_EchoReply);
  EXPECT_EQ(info.Ident, 0xBEEF);
  EXPECT_EQ(info.Sequence, 0xFFFF);
  EXPECT_TRUE(info.ChecksumOk);
  EXPECT_EQ(info.DataOffset, IcmpHeaderSize);
  EXPECT_EQ(info.DataLength, 56u);

  const std::vector<uint8_t> report = Report6(ICMP6_TYPE_DEST_UNREACHABLE, "2001:db8::7",
                                              Echo6(ICMP6_TYPE_ECHO_REQUEST, 0x1234, 0x0102, 0));
  const TIcmpPacketInfo quoted = ParseIcmp6Packet(report.data(), report.size());
  EXPECT_EQ(quoted.Kind, pk_ErrorReport);
  EXPECT_EQ(quoted.Type, ICMP6_TYPE_DEST_UNREACHABLE);
  EXPECT_EQ(quoted.Ident, 0x1234);
  EXPECT_EQ(quoted.Sequence, 0x0102);
  uint8_t expected[16];
  inet_pton(AF_INET6, "2001:db8::7", expected);
  EXPECT_EQ(std::memcmp(quoted.Destination6, expected, 16), 0);
}

struct TIcmp6Case {
  const char* Name;
  std::vector<uint8_t> Packet;
  TIcmpPacketKind Kind;
};

class Icmp6Packet : public testing::TestWithParam<TIcmp6Case> {};

TEST_P(Icmp6Packet, IsSortedOut)
{
  const TIcmp6Case& c = GetParam();
  EXPECT_EQ(ParseIcmp6Packet(c.Packet.data(), c.Packet.size()).Kind, c.Kind);
}

std::vector<TIcmp6Case> Icmp6Cases()
{
  const std::vector<uint8_t> request = Echo6(ICMP6_TYPE_ECHO_REQUEST, 1, 2, 0);
  std::vector<uint8_t> oddCode = Echo6(ICMP6_TYPE_ECHO_REPLY, 1, 2, 0);
  oddCode[1] = 1;
  std::vector<uint8_t> notIp6 = Report6(ICMP6_TYPE_TIME_EXCEEDED, "::1", request);
  // The first byte after the report's header starts the quoted IP header; 0x45 turns its version
  // into 4.
  notIp6[IcmpHeaderSize] = 0x45;
  // 8 + 40 + 8 = 56 bytes is the shortest complete report; the case that drops its last byte
  // leaves 55 and is malformed.
  const std::vector<uint8_t> full = Report6(ICMP6_TYPE_TIME_EXCEEDED, "::1", request);
  return {
      {"Empty", {}, pk_Malformed},
      {"SevenBytes", std::vector<uint8_t>(7, 0), pk_Malformed},
      {"OwnRequest", request, pk_Other},
      {"ReplyWithCode", oddCode, pk_Other},
      {"NeighbourSolicitation", Echo6(135, 0, 0, 16), pk_Other},
      {"ReportCutShort", std::vector<uint8_t>(full.begin(), full.end() - 1), pk_Malformed},
      {"ReportQuotingIPv4", notIp6, pk_Malformed},
      {"ReportAboutUdp", Report6(ICMP6_TYPE_DEST_UNREACHABLE, "::1", request, 17), pk_Other},
      {"ReportAboutReply", Report6(ICMP6_TYPE_PACKET_TOO_BIG, "::1", Echo6(ICMP6_TYPE_ECHO_REPLY, 1, 2, 0)), pk_Other},
      {"TimeExceeded", full, pk_ErrorReport},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, Icmp6Packet, testing::ValuesIn(Icmp6Cases()),
                         [](const testing::TestParamInfo<TIcmp6Case>& row) { return row.param.Name; });

// Requests that differ only in their sequence carry one checksum once the first two data bytes
// make up for it, whatever the data, the edges of the sequence's range included.
TEST(CompensateSequence, KeepsOneChecksumForEverySequence)
{
  for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xAB}}) {
    std::set<uint16_t> sums;
    for (const uint16_t sequence : {0x0000, 0x0001, 0x1234, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF}) {
      std::vector<uint8_t> request(IcmpHeaderSize + 6, fill);
      // With a data size of 0 only the 8 header bytes are built, so the data keeps its fill
      // instead of being zeroed.
      BuildEchoRequest(request.data(), 0xBEEF, sequence, 0);
      std::memset(request.data() + IcmpHeaderSize, fill, 6);
      // Needs the sequence and data in place. The sequence and the first data word must keep one
      // ones' complement sum: when the sequence rises from 0x0001 to 0x1234, that word has to fall
      // by 0x1233.
      CompensateSequence(request.data(), request.size());
      request[2] = request[3] = 0;
      sums.insert(InternetChecksum(request.data(), request.size()));
      EXPECT_EQ(request[IcmpHeaderSize + 2], fill) << "only the first two data bytes change";
    }
    EXPECT_EQ(sums.size(), 1u) << "fill " << int{fill};
  }
}
