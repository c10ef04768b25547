// elant-responder: a scripted ICMP and ICMPv6 echo responder for test hosts. It answers echo
// requests seen on raw sockets (run it in a namespace with net.ipv4.icmp_echo_ignore_all=1 and
// net.ipv6.icmp.echo_ignore_all=1 so the kernel stays silent) and can delay, drop, duplicate or
// spoil its replies. See README.md for the options.
#include "ResponderSchedule.h"
#include "echo/IcmpPacket.h"
#include "echo/IcmpSocket.h"
#include "echo/RoundTripClock.h"
#include "support/ClockNs.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/icmp.h>
#include <linux/net_tstamp.h>
#include <map>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct TPendingReply {
  uint64_t Request = 0;
  uint16_t Sequence = 0;
  int64_t Arrived = 0;          // monotonic ns
  int64_t ArrivedRealNs = 0;    // the kernel's receive stamp of the request, 0 when absent
  TClockPair ReadAfterArrival;  // both clocks, read when the request was taken in
  std::vector<uint8_t> Packet;  // the ICMP message to send
  sockaddr_in6 To{};            // an IPv4 or IPv6 address
  socklen_t ToLength = sizeof(sockaddr_in);
  int Socket = -1;
  int Copies = 1;
  int64_t DelayNs = 0;  // how long the request is to be held
  bool Logged = true;   // a reply of the log; foreign reports are not
};

// The kernel's transmit stamp of the packet just sent on Fd (CLOCK_REALTIME ns), 0 when none
// came: on the loopback it is queued before sendto returns.
int64_t SentStamp(int fd)
{
  uint8_t buffer[64];
  for (int i = 0; i < 4; ++i) {
    const TReceivedPacket packet = ReceivePacket(fd, buffer, sizeof buffer, MSG_ERRQUEUE);
    if (packet.Length < 0) return 0;
    if (packet.TxRealNs != 0) return packet.TxRealNs;
  }
  return 0;
}

// A host-unreachable report about the request Ip (its IP header and the first 8 bytes of its
// ICMP message), as a router sends it; Destination replaces the quoted destination when not 0.
std::vector<uint8_t> UnreachableReport(const uint8_t* ip, size_t ihl, uint32_t destination)
{
  std::vector<uint8_t> report(IcmpHeaderSize + ihl + IcmpHeaderSize, 0);
  report[0] = ICMP_TYPE_DEST_UNREACHABLE;
  report[1] = 1;  // host unreachable
  std::memcpy(report.data() + IcmpHeaderSize, ip, ihl + IcmpHeaderSize);
  if (destination != 0) std::memcpy(report.data() + IcmpHeaderSize + 16, &destination, 4);
  return report;
}

void EnableStamps(int fd)
{
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Each reply's own transmit stamp makes the time held exact, whatever the scheduler does.
  const int stamps = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps);
}

// The ICMPv6 listener: echo requests only; -1 where the host has no IPv6.
int OpenRawSocket6()
{
  const int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (fd < 0) return -1;
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(ICMP6_TYPE_ECHO_REQUEST, &filter);
  setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  EnableStamps(fd);
  return fd;
}

int OpenRawSocket(uint32_t passTypes)
{
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return -1;
  icmp_filter filter{};
  filter.data = ~passTypes;
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  EnableStamps(fd);
  return fd;
}

// A raw socket bound to Address sends with that source; it receives nothing.
int OpenSenderFrom(uint32_t address)
{
  const int fd = OpenRawSocket(0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The destination of the ICMPv6 packet waiting on Fd, from its IPV6_PKTINFO, without taking the
// packet; false when none waits or it carries no such information.
bool PeekDestination6(int fd, in6_addr& destination)
{
  uint8_t byte = 0;
  iovec iov{&byte, sizeof byte};
  alignas(cmsghdr) uint8_t control[512];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (recvmsg(fd, &msg, MSG_PEEK | MSG_DONTWAIT) < 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in6_pktinfo))) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      destination = info.ipi6_addr;
      return true;
    }
  return false;
}

void SetChecksum(std::vector<uint8_t>& packet, bool spoil)
{
  packet[2] = packet[3] = 0;
  uint16_t sum = InternetChecksum(packet.data(), packet.size());
  if (spoil) sum = static_cast<uint16_t>(sum + 1);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
}

}  // namespace

int main(int argc, char** argv)
{
  TResponderOptions options;
  std::string error;
  if (!ParseResponderOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "elant-responder: %s\n%s", error.c_str(), ResponderUsage());
    return 2;
  }
  // Wake up on time: the default 50 us timer slack would show in the delays.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  if (options.Realtime) {
    // Keeps the delays exact on a busy machine; the loop mostly sleeps, so it cannot starve others.
    sched_param param{};
    param.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
      std::fprintf(stderr, "elant-responder: --realtime: %s\n", std::strerror(errno));
  }

  const int listener = OpenRawSocket(1U << ICMP_TYPE_ECHO_REQUEST);
  if (listener < 0) {
    std::fprintf(stderr, "elant-responder: cannot open a raw ICMP socket: %s\n", std::strerror(errno));
    return 1;
  }
  const int listener6 = OpenRawSocket6();
  std::map<uint32_t, int> senders;  // source address -> socket bound to it
  for (const TResponderAction& action : options.AllActions())
    if (action.From != 0 && !senders.count(action.From)) {
      const int fd = OpenSenderFrom(action.From);
      if (fd < 0) {
        std::fprintf(stderr, "elant-responder: cannot send from %s: %s\n", inet_ntoa(in_addr{action.From}),
                     std::strerror(errno));
        return 1;
      }
      senders[action.From] = fd;
    }
  // A host of its own per --for IPv4 address: its replies come from that address.
  for (const TDestinationRule& rule : options.Destinations)
    if (rule.Family == AF_INET && !senders.count(rule.Address4())) {
      const int fd = OpenSenderFrom(rule.Address4());
      if (fd < 0) {
        std::fprintf(stderr, "elant-responder: cannot send from %s: %s\n", rule.Text.c_str(), std::strerror(errno));
        return 1;
      }
      senders[rule.Address4()] = fd;
    }
  // An ICMPv6 request's destination is known only from its packet information.
  const bool destinations6 = listener6 >= 0 && options.HasRuleOf(AF_INET6);
  if (destinations6) {
    const int on = 1;
    setsockopt(listener6, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
  }
  std::vector<uint64_t> ruleRequests(options.Destinations.size(), 0);  // per rule, in order of arrival

  FILE* log = nullptr;
  if (!options.LogPath.empty()) {
    log = std::fopen(options.LogPath.c_str(), "a");
    if (!log) {
      std::fprintf(stderr, "elant-responder: cannot open %s: %s\n", options.LogPath.c_str(), std::strerror(errno));
      return 1;
    }
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  std::printf("ready\n");
  std::fflush(stdout);

  std::multimap<int64_t, TPendingReply> pending;  // by monotonic due time
  std::vector<uint8_t> buffer(65536 + 60);
  uint64_t requestIndex = 0, answered = 0, dropped = 0;
  for (;;) {
    const int64_t now = MonotonicNs();
    while (!pending.empty() && pending.begin()->first <= now) {
      const auto due = pending.begin();
      TPendingReply& reply = due->second;
      // The due time rests on our reading of both clocks when the request was taken in, which is
      // good to some microseconds; by the kernel's stamps the request must have been held the full
      // delay before its reply goes.
      if (reply.ArrivedRealNs != 0) {
        const TClockPair clocks = ReadClockPair();
        const int64_t shortBy = reply.DelayNs -
                                (clocks.RealNs - WallClockStepNs(reply.ReadAfterArrival, clocks) - reply.ArrivedRealNs);
        if (shortBy > 0 && shortBy < 1000000) {
          pending.emplace(clocks.MonoNs + shortBy, std::move(reply));
          pending.erase(due);
          continue;
        }
      }
      int64_t held = MonotonicNs() - reply.Arrived;
      int64_t sentStamp = 0;
      for (int i = 0; i < reply.Copies; ++i) {
        sendto(reply.Socket, reply.Packet.data(), reply.Packet.size(), 0, reinterpret_cast<sockaddr*>(&reply.To),
               reply.ToLength);
        const int64_t stamp = SentStamp(reply.Socket);
        if (i == 0) sentStamp = stamp;
      }
      // The kernel stamps with the wall clock: a step of it while the request was held is taken out.
      const int64_t step = WallClockStepNs(reply.ReadAfterArrival, ReadClockPair());
      if (sentStamp != 0 && reply.ArrivedRealNs != 0 && sentStamp - step >= reply.ArrivedRealNs)
        held = sentStamp - step - reply.ArrivedRealNs;
      if (log && reply.Logged) {
        // How long the request was really held: what a pinger should measure, give or take the
        // loopback's few microseconds.
        std::fprintf(log, "reply n=%llu seq=%u held_us=%lld\n", static_cast<unsigned long long>(reply.Request),
                     reply.Sequence, static_cast<long long>(held / 1000));
        std::fflush(log);
      }
      pending.erase(due);
    }
    timespec timeout{};
    timespec* wait = nullptr;
    if (!pending.empty()) {
      const int64_t left = std::max<int64_t>(0, pending.begin()->first - MonotonicNs());
      timeout.tv_sec = left / 1000000000;
      timeout.tv_nsec = left % 1000000000;
      wait = &timeout;
    }
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {listener, POLLIN, 0}, {listener6, POLLIN, 0}};
    if (ppoll(fds, listener6 >= 0 ? 3 : 2, wait, nullptr) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    const bool v6 = !(fds[1].revents & POLLIN) && (fds[2].revents & POLLIN);
    if (!(fds[1].revents & POLLIN) && !v6) continue;

    in6_addr destination6{};
    const bool knowsDestination6 = v6 && destinations6 && PeekDestination6(listener6, destination6);
    const TReceivedPacket packet = ReceivePacket(v6 ? listener6 : listener, buffer.data(), buffer.size());
    if (packet.Length <= 0) continue;
    const ssize_t length = packet.Length;
    // The delay counts from the packet's arrival in the kernel, not from when we woke up.
    const TClockPair readAfterArrival = ReadClockPair();
    int64_t arrived = readAfterArrival.MonoNs;
    if (packet.KernelRealNs != 0) {
      const int64_t age = readAfterArrival.RealNs - packet.KernelRealNs;
      if (age >= 0 && age < 1000000000) arrived -= age;
    }

    // An ICMPv6 socket hands over no IP header, and the kernel has checked the checksum.
    const size_t ihl = v6 ? 0 : (buffer[0] & 0x0F) * 4u;
    if (static_cast<size_t>(length) < ihl + IcmpHeaderSize ||
        buffer[ihl] != (v6 ? uint8_t{ICMP6_TYPE_ECHO_REQUEST} : uint8_t{ICMP_TYPE_ECHO_REQUEST}) ||
        buffer[ihl + 1] != 0)
      continue;
    const uint8_t* icmp = buffer.data() + ihl;
    const size_t icmpLength = static_cast<size_t>(length) - ihl;
    // Like a real host, ignore a request whose checksum is wrong.
    if (!v6 && InternetChecksum(icmp, icmpLength) != 0) {
      if (log) std::fprintf(log, "request with a bad checksum dropped\n");
      continue;
    }
    const uint16_t ident = static_cast<uint16_t>((icmp[4] << 8) | icmp[5]);
    const uint16_t sequence = static_cast<uint16_t>((icmp[6] << 8) | icmp[7]);
    bool zero = true;
    for (size_t i = IcmpHeaderSize; i < icmpLength; ++i) zero = zero && icmp[i] == 0;

    int rule = -1;
    if (!v6 && ihl >= 20)
      rule = options.RuleFor(AF_INET, buffer.data() + 16);
    else if (knowsDestination6)
      rule = options.RuleFor(AF_INET6, destination6.s6_addr);
    const uint64_t ruleRequest = rule >= 0 ? ruleRequests[static_cast<size_t>(rule)]++ : 0;
    const TResponderAction action = rule >= 0 ? options.Destinations[static_cast<size_t>(rule)].ActionFor(ruleRequest)
                                              : options.ActionFor(requestIndex);
    if (log) {
      std::fprintf(log, "request n=%llu id=%u seq=%u len=%zu zero=%d action=%s rx_ns=%lld",
                   static_cast<unsigned long long>(requestIndex), ident, sequence, icmpLength - IcmpHeaderSize,
                   zero ? 1 : 0, action.Describe().c_str(), static_cast<long long>(packet.KernelRealNs));
      // A request of a --for rule: its address and its number there.
      if (rule >= 0)
        std::fprintf(log, " to=%s k=%llu", options.Destinations[static_cast<size_t>(rule)].Text.c_str(),
                     static_cast<unsigned long long>(ruleRequest));
      // The checksum as it arrived: what routers that balance load by flow hash besides the
      // identifier.
      std::fprintf(log, " sum=%u\n", static_cast<unsigned>((icmp[2] << 8) | icmp[3]));
      std::fflush(log);
    }
    ++requestIndex;
    for (int i = 0; i < (v6 ? 0 : options.ForeignErrors); ++i) {
      TPendingReply report;
      report.Logged = false;
      report.Packet = UnreachableReport(buffer.data(), ihl, inet_addr("127.0.0.9"));
      SetChecksum(report.Packet, false);
      std::memcpy(&report.To, &packet.From, sizeof packet.From);
      report.Socket = listener;
      pending.emplace(arrived + (i + 1) * 100000, std::move(report));
    }
    if (action.Drop) {
      ++dropped;
      continue;
    }
    TPendingReply reply;
    reply.Request = requestIndex - 1;
    reply.Sequence = sequence;
    reply.Arrived = arrived;
    reply.ArrivedRealNs = packet.KernelRealNs;
    reply.ReadAfterArrival = readAfterArrival;
    if (action.Unreachable && !v6) {
      reply.Packet = UnreachableReport(buffer.data(), ihl, 0);
    } else {
      reply.Packet.assign(icmp, icmp + icmpLength);
      reply.Packet[0] = v6 ? uint8_t{ICMP6_TYPE_ECHO_REPLY} : uint8_t{ICMP_TYPE_ECHO_REPLY};
    }
    if (action.BadIdent) {
      reply.Packet[4] ^= 0x5A;
      reply.Packet[5] ^= 0xA5;
    }
    // The kernel fills in an ICMPv6 checksum itself, so only IPv4 replies can be spoiled, and
    // only IPv4 ones come from another address.
    if (v6) {
      reply.To = packet.From6;
      reply.ToLength = sizeof packet.From6;
      reply.Socket = listener6;
    } else {
      SetChecksum(reply.Packet, action.BadChecksum);
      std::memcpy(&reply.To, &packet.From, sizeof packet.From);
      reply.Socket = listener;
      if (action.From != 0)
        reply.Socket = senders[action.From];
      else if (rule >= 0)
        reply.Socket = senders[options.Destinations[static_cast<size_t>(rule)].Address4()];
    }
    reply.Copies = action.Duplicate ? 2 : 1;
    reply.DelayNs = action.DelayNs;
    pending.emplace(arrived + action.DelayNs, std::move(reply));
    ++answered;
  }
  std::fprintf(stderr, "elant-responder: %llu requests, %llu answered, %llu dropped\n",
               static_cast<unsigned long long>(requestIndex), static_cast<unsigned long long>(answered),
               static_cast<unsigned long long>(dropped));
  if (log) std::fclose(log);
  return 0;
}
