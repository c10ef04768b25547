#pragma once

#include <cstdint>

enum class TIcmpSocketKind : uint8_t { sk_Datagram, sk_Raw };
using enum TIcmpSocketKind;

struct TIcmpSocketOpenResult {
  int Fd = -1;  // -1 when neither kind could be opened
  TIcmpSocketKind Kind = sk_Datagram;
  int DatagramErrno = 0;  // why the datagram socket was refused (0: it was not)
  int RawErrno = 0;       // why the raw socket was refused (0: it was not tried or not refused)
};

// Opens the process's ICMP socket: the unprivileged datagram socket when
// net.ipv4.ping_group_range covers one of our groups, otherwise a raw socket (root or
// CAP_NET_RAW). The socket is non-blocking, stamps received packets with the kernel's receive
// time and, being a raw socket, lets through only echo replies and error reports.
TIcmpSocketOpenResult OpenIcmpSocket();
