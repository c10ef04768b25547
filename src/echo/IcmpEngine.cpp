#include "IcmpEngine.h"

#include "IcmpPacket.h"
#include "IcmpStatus.h"
#include "support/Rounding.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <ctime>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t ClockNs(clockid_t clock)
{
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Slack allowed between the two clocks' readings when judging the kernel's time stamp.
constexpr int64_t ClockReadSlackNs = 200000;

uint16_t RandomIdent()
{
  uint16_t ident = 0;
  if (getrandom(&ident, sizeof ident, GRND_NONBLOCK) != sizeof ident)
    ident = static_cast<uint16_t>(getpid() ^ ClockNs(CLOCK_MONOTONIC));
  return ident;
}

// IPv4 header (60) + the largest ICMP message.
constexpr size_t ReceiveBufferSize = 60 + 65536;

}  // namespace

struct TIcmpEngine::TWaiter {
  uint16_t Sequence = 0;
  uint32_t Destination = 0;
  // Written by the sender just before sendto, read by the receiver: the reply can be handled
  // before sendto returns.
  std::atomic<int64_t> SentMonoNs{0};
  std::atomic<int64_t> SentRealNs{0};

  // Guarded by the engine's lock.
  bool Done = false;
  TsmICMP_Echo_Reply* Reply = nullptr;
  size_t ReplyDataRoom = 0;
  std::condition_variable Wake;
};

TIcmpEngine::TIcmpEngine(int fd, TIcmpSocketKind kind)
    : FFd(fd), FWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), FKind(kind)
{
  if (FKind == sk_Datagram) {
    // The kernel owns a datagram socket's identifier: it is the socket's local port.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length) == 0) FIdent = ntohs(local.sin_port);
  } else {
    FIdent = RandomIdent();
  }
  FNextSequence = RandomIdent();
  FReceiver = std::thread([this] { ReceiveLoop(); });
}

TIcmpEngine::~TIcmpEngine()
{
  Close();
}

void TIcmpEngine::Close()
{
  {
    std::lock_guard lock(FLock);
    if (FClosed) return;
    FClosed = true;
    for (auto& [sequence, waiter] : FWaiting) waiter->Wake.notify_one();
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(FWakeFd, &one, sizeof one);
  if (FReceiver.joinable()) FReceiver.join();
  close(FFd);
  close(FWakeFd);
}

TIcmpDropCounts TIcmpEngine::DropCounts() const
{
  TIcmpDropCounts counts;
  counts.Foreign = FForeign.load(std::memory_order_relaxed);
  counts.Duplicate = FDuplicate.load(std::memory_order_relaxed);
  counts.BadChecksum = FBadChecksum.load(std::memory_order_relaxed);
  counts.Malformed = FMalformed.load(std::memory_order_relaxed);
  counts.Late = FLate.load(std::memory_order_relaxed);
  return counts;
}

// Sequence numbers run on modulo 65536, skipping any still waiting for its reply.
bool TIcmpEngine::AllocateSequence(uint16_t& sequence)
{
  for (uint32_t tries = 0; tries < 65536; ++tries) {
    const uint16_t candidate = FNextSequence++;
    if (FSeqState[candidate] != TSeqState::ss_Waiting) {
      sequence = candidate;
      return true;
    }
  }
  return false;
}

uint32_t TIcmpEngine::SendEcho(uint32_t destination, const void* requestData, uint16_t requestSize,
                               TsmICMP_Echo_Reply* reply, size_t replyDataRoom, uint32_t timeoutMs)
{
  std::memset(reply, 0, offsetof(TsmICMP_Echo_Reply, Data));
  TWaiter waiter;
  waiter.Destination = destination;
  waiter.Reply = reply;
  waiter.ReplyDataRoom = replyDataRoom;
  {
    std::lock_guard lock(FLock);
    if (FClosed || !AllocateSequence(waiter.Sequence)) {
      reply->Status = FClosed ? IP_GENERAL_FAILURE : IP_NO_RESOURCES;
      return 0;
    }
    FSeqState[waiter.Sequence] = TSeqState::ss_Waiting;
    FWaiting[waiter.Sequence] = &waiter;
  }

  std::vector<uint8_t> packet(IcmpHeaderSize + requestSize);
  BuildEchoRequest(packet.data(), FIdent, waiter.Sequence, 0);
  if (requestSize > 0 && requestData) std::memcpy(packet.data() + IcmpHeaderSize, requestData, requestSize);
  // The checksum covers the data too: sum again with the header's checksum field cleared.
  packet[2] = packet[3] = 0;
  const uint16_t sum = InternetChecksum(packet.data(), packet.size());
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;

  // The deadline counts from the send; the two time stamps go as close to the wire as we can.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  waiter.SentMonoNs.store(ClockNs(CLOCK_MONOTONIC), std::memory_order_release);
  waiter.SentRealNs.store(ClockNs(CLOCK_REALTIME), std::memory_order_release);
  const ssize_t sent = sendto(FFd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const int sendError = errno;

  std::unique_lock lock(FLock);
  if (sent < 0) {
    FWaiting.erase(waiter.Sequence);
    FSeqState[waiter.Sequence] = TSeqState::ss_Free;
    reply->Status = StatusForSendError(sendError);
    return 0;
  }
  waiter.Wake.wait_until(lock, deadline, [&] { return waiter.Done || FClosed; });
  if (!waiter.Done) {
    FWaiting.erase(waiter.Sequence);
    FSeqState[waiter.Sequence] = TSeqState::ss_GaveUp;
    reply->Status = FClosed ? IP_GENERAL_FAILURE : IP_REQ_TIMED_OUT;
    return 0;
  }
  return reply->Status == IP_SUCCESS ? 1 : 0;
}

void TIcmpEngine::ReceiveLoop()
{
  std::vector<uint8_t> buffer(ReceiveBufferSize);
  pollfd fds[2] = {{FFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    // Replies first: their time stamps matter more than the error queue's.
    if (fds[0].revents & POLLIN) ReadPackets(buffer.data(), buffer.size());
    if (fds[0].revents & POLLERR) ReadErrorQueue(buffer.data(), buffer.size());
    if (fds[0].revents & (POLLHUP | POLLNVAL)) return;
  }
}

void TIcmpEngine::ReadPackets(uint8_t* buffer, size_t size)
{
  for (;;) {
    const TReceivedPacket packet = ReceivePacket(FFd, buffer, size);
    const int64_t monoNs = ClockNs(CLOCK_MONOTONIC);
    const int64_t realNs = ClockNs(CLOCK_REALTIME);
    if (packet.Length < 0) return;  // EAGAIN: read everything; anything else: poll reports it again
    HandleReply(buffer, static_cast<size_t>(packet.Length), packet.From.sin_addr.s_addr, packet.KernelRealNs, monoNs,
                realNs, packet.Ttl > 0 ? static_cast<uint8_t>(packet.Ttl) : 0);
  }
}

void TIcmpEngine::HandleReply(const uint8_t* buffer, size_t length, uint32_t source, int64_t kernelRealNs,
                              int64_t monoNs, int64_t realNs, uint8_t ttl)
{
  const bool raw = FKind == sk_Raw;
  // Checked in order: length and headers, type and code, identifier, outstanding sequence,
  // checksum, source address.
  const TIcmpPacketInfo info = ParseIcmpPacket(buffer, length, raw);
  if (info.Kind == pk_Malformed) return CountDrop(FMalformed);
  if (info.Kind == pk_ErrorReport) {
    // The kernel hands a datagram socket its reports through the error queue only.
    if (!info.ChecksumOk) return CountDrop(FBadChecksum);
    return HandleErrorReport(info.Ident, info.Sequence, info.Destination, info.Source, info.Type, info.Code);
  }
  if (info.Kind != pk_EchoReply) return CountDrop(FForeign);
  if (raw && info.Ident != FIdent) return CountDrop(FForeign);
  if (raw) ttl = info.Ttl;

  std::lock_guard lock(FLock);
  switch (FSeqState[info.Sequence]) {
  case TSeqState::ss_Free: return CountDrop(FForeign);
  case TSeqState::ss_Answered: return CountDrop(FDuplicate);
  case TSeqState::ss_GaveUp: return CountDrop(FLate);
  case TSeqState::ss_Waiting: break;
  }
  const auto found = FWaiting.find(info.Sequence);
  if (found == FWaiting.end()) return CountDrop(FForeign);
  TWaiter& waiter = *found->second;
  if (!info.ChecksumOk) return CountDrop(FBadChecksum);
  if (source != waiter.Destination) return CountDrop(FForeign);

  // Prefer the kernel's receive stamp (wall clock, so against the wall-clock send time); fall back
  // to the monotonic difference when there is none or the wall clock was stepped in between.
  const int64_t monoRtt = monoNs - waiter.SentMonoNs.load(std::memory_order_acquire);
  int64_t rtt = monoRtt;
  if (kernelRealNs != 0) {
    const int64_t kernelRtt = kernelRealNs - waiter.SentRealNs.load(std::memory_order_acquire);
    const int64_t readRealRtt = realNs - waiter.SentRealNs.load(std::memory_order_acquire);
    if (kernelRtt >= 0 && kernelRtt <= readRealRtt && readRealRtt <= monoRtt + ClockReadSlackNs &&
        readRealRtt + ClockReadSlackNs >= monoRtt)
      rtt = kernelRtt;
  }
  if (rtt < 0) rtt = 0;

  TsmICMP_Echo_Reply* reply = waiter.Reply;
  reply->Address = static_cast<int32_t>(source);
  reply->Status = IP_SUCCESS;
  reply->RoundTripTime = static_cast<int32_t>(RoundHalfEven(static_cast<long double>(rtt) / 1e6L));
  const size_t copied = std::min(info.DataLength, waiter.ReplyDataRoom);
  std::memcpy(reinterpret_cast<uint8_t*>(reply) + offsetof(TsmICMP_Echo_Reply, Data), buffer + info.DataOffset,
              copied);
  reply->DataSize = static_cast<uint16_t>(copied);
  reply->Options.Ttl = ttl;

  FSeqState[info.Sequence] = TSeqState::ss_Answered;
  FWaiting.erase(found);
  waiter.Done = true;
  waiter.Wake.notify_one();
}

void TIcmpEngine::HandleErrorReport(uint16_t ident, uint16_t sequence, uint32_t destination, uint32_t offender,
                                    uint8_t type, uint8_t code)
{
  if (ident != FIdent) return CountDrop(FForeign);
  std::lock_guard lock(FLock);
  if (FSeqState[sequence] != TSeqState::ss_Waiting) return CountDrop(FLate);
  const auto found = FWaiting.find(sequence);
  if (found == FWaiting.end()) return CountDrop(FForeign);
  TWaiter& waiter = *found->second;
  if (destination != 0 && destination != waiter.Destination) return CountDrop(FForeign);

  waiter.Reply->Address = static_cast<int32_t>(offender);
  waiter.Reply->Status = StatusForIcmpError(type, code);
  FSeqState[sequence] = TSeqState::ss_Answered;
  FWaiting.erase(found);
  waiter.Done = true;
  waiter.Wake.notify_one();
}

void TIcmpEngine::ReadErrorQueue(uint8_t* buffer, size_t size)
{
  for (;;) {
    const TReceivedPacket packet = ReceivePacket(FFd, buffer, size, MSG_ERRQUEUE);
    if (packet.Length < 0) return;
    if (!packet.HasError || packet.Error.ee_origin != SO_EE_ORIGIN_ICMP) continue;  // local errors failed sendto
    // The payload is the request the report is about, as we sent it.
    if (static_cast<size_t>(packet.Length) < IcmpHeaderSize || buffer[0] != ICMP_TYPE_ECHO_REQUEST) {
      CountDrop(FMalformed);
      continue;
    }
    const uint16_t sequence = static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
    HandleErrorReport(FIdent, sequence, packet.From.sin_addr.s_addr, packet.Offender, packet.Error.ee_type,
                      packet.Error.ee_code);
  }
}
