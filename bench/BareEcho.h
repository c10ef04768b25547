#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>

// The least a pinger can do, for the floors the benchmarks measure the program against: a
// datagram ICMP socket to 127.0.0.1 and bare echo requests, the kernel filling in identifier and
// checksum.
struct TBareEcho {
  int Fd = -1;
  sockaddr_in To{};

  // False, with the reason on standard error, when the socket cannot be opened.
  bool Open()
  {
    Fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (Fd < 0) {
      std::perror("bare echo: socket");
      return false;
    }
    To.sin_family = AF_INET;
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return true;
  }
  void Send(uint16_t sequence) const
  {
    uint8_t request[64]{};
    request[0] = 8;  // echo request
    request[6] = static_cast<uint8_t>(sequence >> 8);
    request[7] = static_cast<uint8_t>(sequence);
    sendto(Fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&To), sizeof To);
  }
  // Reads one reply; true when there was one.
  bool Receive() const
  {
    uint8_t buffer[1500];
    return recv(Fd, buffer, sizeof buffer, 0) > 0;
  }
};
