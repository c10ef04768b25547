// elant-icmp-arrivals SECONDS [--by-destination]: prints the kernel's arrival time (microseconds)
// of every ICMP echo request this network namespace sees, for that long, each followed by the
// address it was sent to when asked. Root; run inside a test host, where a raw socket gets a copy
// of each request on its way to the responder (or to the kernel's own answer).
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
  const bool byDestination = argc == 3 && std::strcmp(argv[2], "--by-destination") == 0;
  if (argc != 2 && !byDestination) {
    std::fprintf(stderr, "usage: elant-icmp-arrivals SECONDS [--by-destination]\n");
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) {
    std::perror("elant-icmp-arrivals: raw socket");
    return 1;
  }
  icmp_filter filter{};
  filter.data = ~(1u << ICMP_ECHO);
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  std::printf("listening\n");
  std::fflush(stdout);

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long seconds = std::atol(argv[1]);
  unsigned char packet[65536];
  alignas(cmsghdr) unsigned char control[256];
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= seconds) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    iovec iov{packet, sizeof packet};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, 0);
    if (n < static_cast<ssize_t>(sizeof(iphdr) + 8)) continue;
    const auto* ip = reinterpret_cast<const iphdr*>(packet);
    const size_t headerLength = static_cast<size_t>(ip->ihl) * 4;
    if (static_cast<size_t>(n) < headerLength + 8 || packet[headerLength] != ICMP_ECHO) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
        timespec ts;
        __builtin_memcpy(&ts, CMSG_DATA(c), sizeof ts);
        const long long us = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        if (byDestination) {
          char to[INET_ADDRSTRLEN] = {};
          inet_ntop(AF_INET, &ip->daddr, to, sizeof to);
          std::printf("%lld %s\n", us, to);
        } else {
          std::printf("%lld\n", us);
        }
      }
    }
    std::fflush(stdout);
  }
  return 0;
}
