#pragma once

#include "Probe.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

enum class TIcmpSocketKind : uint8_t { sk_Datagram, sk_Raw };
using enum TIcmpSocketKind;

struct TIcmpSocketOpenResult {
  int Fd = -1;  // -1 when neither kind could be opened
  TIcmpSocketKind Kind = sk_Datagram;
  int DatagramErrno = 0;  // why the datagram socket was refused (0: it was not)
  int RawErrno = 0;       // why the raw socket was refused (0: it was not tried or not refused)
  // A set-up step that failed on a socket that did open ("bind: Address in use"); empty when none.
  std::string SetupFailure;
  bool TxStamps = false;  // the kernel stamps each sent request (SO_TIMESTAMPING)
};

// Opens the process's ICMP socket of Family (AF_INET: ICMP, AF_INET6: ICMPv6): the unprivileged
// datagram socket when net.ipv4.ping_group_range covers one of our groups, otherwise a raw socket
// (root or CAP_NET_RAW). The socket stamps received packets with the kernel's receive time and,
// where the kernel allows, sent requests with their transmit time (read from the error queue,
// numbered from 0 in order of sending); a raw socket lets through only echo replies and error
// reports.
TIcmpSocketOpenResult OpenIcmpSocket(int family = AF_INET);

// Numbers the transmit stamps of later requests from 0 again: the kernel may or may not have used
// a number for a send that failed. False when the kernel refused.
bool RestartTxStampNumbers(int fd);

// One packet as recvmsg delivered it, with what its control messages said.
struct TReceivedPacket {
  ssize_t Length = -1;       // -1: nothing received (errno says why)
  sockaddr_in From{};        // the sender, on an IPv4 socket
  sockaddr_in6 From6{};      // the sender, on an IPv6 socket
  int64_t KernelRealNs = 0;  // the kernel's receive time stamp (CLOCK_REALTIME), 0 when absent
  int Ttl = -1;              // IP_TTL, when asked for with IP_RECVTTL
  bool HasError = false;     // an IP_RECVERR report (MSG_ERRQUEUE)
  sock_extended_err Error{};
  TProbeAddress Offender;  // who sent the report (SO_EE_OFFENDER), IPv4 or IPv6
  // A transmit stamp from the error queue (Error.ee_origin SO_EE_ORIGIN_TIMESTAMPING, its number
  // in Error.ee_data): the kernel's CLOCK_REALTIME when the request left; 0 when absent.
  int64_t TxRealNs = 0;
};

// Receives one packet into Buffer without blocking (Flags are added to MSG_DONTWAIT).
TReceivedPacket ReceivePacket(int fd, uint8_t* buffer, size_t size, int flags = 0);

// The hop limit (IPv4 TTL, IPv6 unicast hop limit) the socket sends with by default.
int DefaultHopLimit(int fd, int family);

// Sends Packet to Destination without blocking, with HopLimit (1 to 255) in a control message of
// its own, or with the socket's default for 0, so that the hop limit of one request never touches
// another's. Returns what sendmsg returns.
ssize_t SendPacket(int fd, int family, const uint8_t* packet, size_t size, const sockaddr* destination,
                   socklen_t destinationLength, int hopLimit);
