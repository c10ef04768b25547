/*
 * Opens an ICMP socket and moves single packets through it, with per-packet details carried in
 * control messages. Opening tries a datagram socket first and a raw one only if the first was
 * refused, then applies the options that must succeed before those that may fail. The caller owns
 * the returned descriptor and passes it to the other functions, which keep no state outside the
 * kernel's socket. Error reports and transmit stamps come back through the same receive function
 * as replies, when the caller passes the error queue flag.
 */
#include "IcmpSocket.h"

#include "IcmpPacket.h"

#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <linux/net_tstamp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The errors that mean "this kind of socket is not allowed here"; anything else is a real failure.
bool IsRefusal(int error)
{
  return error == EACCES || error == EPERM || error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

// OPT_ID numbers each stamp so that it can be matched to its send, and OPT_TSONLY returns the
// stamp without the packet's contents. Opening and renumbering share this set, so a restart puts
// back exactly what was on.
constexpr int TxStampFlags = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_ID |
                             SOF_TIMESTAMPING_OPT_TSONLY;

// A step whose failure would change what the engine does: names the call in Failure.
bool Require(int result, const char* call, std::string& failure)
{
  // Result must come straight from the failing call, because errno is read here to describe it.
  if (result == 0) return true;
  failure = std::string(call) + ": " + std::strerror(errno);
  return false;
}

// Options whose failure only costs precision or headroom: the receive stamp (the engine then
// times from its own clocks), the transmit stamp, the TTL and the larger buffer.
void SetOptionalOptions(int fd, int family, bool datagram, TIcmpSocketOpenResult& result)
{
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Recorded, unlike the other results here, because the caller has to know whether stamps will
  // come.
  result.TxStamps = setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &TxStampFlags, sizeof TxStampFlags) == 0;
  // Room for a few hundred large replies arriving together.
  const int rcvbuf = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  // A raw IPv4 socket needs neither option: it delivers the IP header, where ParseIcmpPacket finds
  // the TTL.
  if (family == AF_INET6)
    setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
  else if (datagram)
    setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
}

bool SetDatagramOptions(int fd, int family, std::string& failure)
{
  const int on = 1;
  // Unreachable and time-exceeded reports about our requests come through the error queue, where
  // each names the request it is about. Bind now so the kernel picks our identifier before the
  // first request.
  if (family == AF_INET6) {
    if (!Require(setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on), "setsockopt(IPV6_RECVERR)", failure))
      return false;
    // Address and port stay zero, which leaves the choice of both to the kernel.
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    return Require(bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), "bind", failure);
  }
  if (!Require(setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), "setsockopt(IP_RECVERR)", failure)) return false;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  return Require(bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), "bind", failure);
}

bool SetRawOptions(int fd, int family, std::string& failure)
{
  // A raw socket sees every ICMP packet of the host; keep only the kinds we match.
  if (family == AF_INET6) {
    icmp6_filter filter6;
    // Sets the whole filter, which is uninitialised until then; the loop afterwards opens the five
    // wanted types.
    ICMP6_FILTER_SETBLOCKALL(&filter6);
    for (const int type : {ICMP6_TYPE_ECHO_REPLY, ICMP6_TYPE_DEST_UNREACHABLE, ICMP6_TYPE_PACKET_TOO_BIG,
                           ICMP6_TYPE_TIME_EXCEEDED, ICMP6_TYPE_PARAMETER_PROBLEM})
      ICMP6_FILTER_SETPASS(type, &filter6);
    return Require(setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter6, sizeof filter6), "setsockopt(ICMP6_FILTER)",
                   failure);
  }
  icmp_filter filter{};
  // A set bit blocks its type. Types 0, 3, 4, 11 and 12 make 0x1819, inverted 0xFFFFE7E6; bit 8
  // stays set, so echo requests are kept out.
  filter.data = ~((1U << ICMP_TYPE_ECHO_REPLY) | (1U << ICMP_TYPE_DEST_UNREACHABLE) | (1U << ICMP_TYPE_SOURCE_QUENCH) |
                  (1U << ICMP_TYPE_TIME_EXCEEDED) | (1U << ICMP_TYPE_PARAMETER_PROBLEM));
  return Require(setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter), "setsockopt(ICMP_FILTER)", failure);
}

}  // namespace

TIcmpSocketOpenResult OpenIcmpSocket(int family)
{
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  TIcmpSocketOpenResult result;
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  if (fd >= 0) {
    // A failure here does not lead to a raw socket: Fd stays -1, DatagramErrno stays 0 and
    // SetupFailure tells which call failed.
    if (!SetDatagramOptions(fd, family, result.SetupFailure)) {
      close(fd);
      return result;
    }
    SetOptionalOptions(fd, family, true, result);
    result.Fd = fd;
    result.Kind = sk_Datagram;
    return result;
  }
  // Saved at once, before another call can overwrite errno. An error that is no refusal, such as
  // running out of descriptors, ends the attempt, since a raw socket would not cure it.
  result.DatagramErrno = errno;
  if (!IsRefusal(result.DatagramErrno)) return result;

  fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    result.RawErrno = errno;
    return result;
  }
  if (!SetRawOptions(fd, family, result.SetupFailure)) {
    close(fd);
    return result;
  }
  SetOptionalOptions(fd, family, false, result);
  result.Fd = fd;
  result.Kind = sk_Raw;
  return result;
}

bool RestartTxStampNumbers(int fd)
{
  // The kernel numbers from 0 again when the numbering option is switched on anew.
  const int off = TxStampFlags & ~SOF_TIMESTAMPING_OPT_ID;
  return setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &off, sizeof off) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &TxStampFlags, sizeof TxStampFlags) == 0;
}

TReceivedPacket ReceivePacket(int fd, uint8_t* buffer, size_t size, int flags)
{
  TReceivedPacket packet;
  iovec iov{buffer, size};
  // Aligned for cmsghdr because the CMSG macros read headers in place.
  alignas(cmsghdr) uint8_t control[512];
  sockaddr_storage from{};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  packet.Length = recvmsg(fd, &msg, flags | MSG_DONTWAIT);
  // Nothing runs between recvmsg and this return that would change errno, so the caller can still
  // read the reason.
  if (packet.Length < 0) return packet;
  // Where no sender was given, the storage is still zero and From becomes all zeros.
  if (from.ss_family == AF_INET6)
    std::memcpy(&packet.From6, &from, sizeof packet.From6);
  else
    std::memcpy(&packet.From, &from, sizeof packet.From);
  // Every control message is length-checked before its data is read.
  int64_t stampNs = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      packet.KernelRealNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING &&
               c->cmsg_len >= CMSG_LEN(sizeof(scm_timestamping))) {
      scm_timestamping stamps;
      std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
      // The first of the three stamps is the software one, the kind TxStampFlags asks for. It
      // waits in a local variable because the message that tells what it belongs to may come later
      // in the loop.
      stampNs = static_cast<int64_t>(stamps.ts[0].tv_sec) * 1000000000 + stamps.ts[0].tv_nsec;
    } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      std::memcpy(&packet.Ttl, CMSG_DATA(c), sizeof packet.Ttl);
    } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      std::memcpy(&packet.Ttl, CMSG_DATA(c), sizeof packet.Ttl);
    } else if (((c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR) ||
                (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)) &&
               c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
      packet.HasError = true;
      std::memcpy(&packet.Error, CMSG_DATA(c), sizeof packet.Error);
      // The sender of the report follows the error (SO_EE_OFFENDER): a sockaddr_in or, for an
      // ICMPv6 report, a sockaddr_in6.
      const size_t room = c->cmsg_len - CMSG_LEN(sizeof(sock_extended_err));
      const uint8_t* offender = CMSG_DATA(c) + sizeof(sock_extended_err);
      sockaddr_in6 who{};
      if (room >= sizeof(sa_family_t)) std::memcpy(&who.sin6_family, offender, sizeof who.sin6_family);
      if (who.sin6_family == AF_INET6 && room >= sizeof(sockaddr_in6)) {
        std::memcpy(&who, offender, sizeof(sockaddr_in6));
        packet.Offender = TProbeAddress::FromV6(who.sin6_addr);
      } else if (who.sin6_family == AF_INET && room >= sizeof(sockaddr_in)) {
        sockaddr_in who4;
        std::memcpy(&who4, offender, sizeof who4);
        packet.Offender = TProbeAddress::FromV4(who4.sin_addr.s_addr);
      }
    }
  }
  // Only an error queue entry of timestamping origin reports a send time. For ordinary packets and
  // ICMP errors the stamp is dropped, so TxRealNs stays 0.
  if (packet.HasError && packet.Error.ee_origin == SO_EE_ORIGIN_TIMESTAMPING) packet.TxRealNs = stampNs;
  return packet;
}

int DefaultHopLimit(int fd, int family)
{
  int value = 0;
  socklen_t length = sizeof value;
  const int result = family == AF_INET6 ? getsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, &length)
                                        : getsockopt(fd, IPPROTO_IP, IP_TTL, &value, &length);
  // Falls back to 64 when the query fails or gives no positive value.
  return result == 0 && value > 0 ? value : 64;
}

ssize_t SendPacket(int fd, int family, const uint8_t* packet, size_t size, const sockaddr* destination,
                   socklen_t destinationLength, int hopLimit)
{
  // The casts are needed because iovec and msghdr have non-const pointers; sendmsg only reads
  // through them.
  iovec iov{const_cast<uint8_t*>(packet), size};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr*>(destination);
  msg.msg_namelen = destinationLength;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
  // For 0 no control message is attached and the socket's default applies. The range is not
  // checked here.
  if (hopLimit > 0) {
    msg.msg_control = control;
    // The buffer length includes the trailing padding while cmsg_len leaves it out: 24 and 20
    // bytes for an int on 64-bit Linux.
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = family == AF_INET6 ? int{IPPROTO_IPV6} : int{IPPROTO_IP};
    c->cmsg_type = family == AF_INET6 ? IPV6_HOPLIMIT : IP_TTL;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &hopLimit, sizeof hopLimit);
  }
  // A full send buffer gives -1 with EAGAIN instead of blocking the caller.
  return sendmsg(fd, &msg, MSG_DONTWAIT);
}
