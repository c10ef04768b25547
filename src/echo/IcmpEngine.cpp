#include "IcmpEngine.h"

#include "IcmpDll.h"
#include "IcmpPacket.h"
#include "IcmpStatus.h"
#include "support/ClockNs.h"
#include "support/Rounding.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

uint16_t RandomIdent()
{
  uint16_t ident = 0;
  if (getrandom(&ident, sizeof ident, GRND_NONBLOCK) != sizeof ident)
    ident = static_cast<uint16_t>(getpid() ^ MonotonicNs());
  return ident;
}

int MakeWakeFd()
{
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

// The errors that a datagram socket's pending ICMP report gives its next call (the kernel keeps
// one such error per socket beside the error queue).
bool IsPendingReportError(int error)
{
  switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENOPROTOOPT:
    case ECONNREFUSED:
    case EMSGSIZE:
    case EOPNOTSUPP:
    case EACCES:
    case EPROTO:
    case ENONET: return true;
    default: return false;
  }
}

// Errors after which the socket cannot be read any more.
bool IsFatalReceiveError(int error)
{
  return error == EBADF || error == ENOTSOCK || error == EINVAL || error == EFAULT;
}

// IPv4 header (60) + the largest ICMP message.
constexpr size_t ReceiveBufferSize = 60 + 65536;
constexpr size_t TxKeyRing = 4096;
constexpr int64_t NoDeadline = INT64_MAX;
constexpr int64_t WakeHorizonNs = 1000000000;
// After this long without a request the receiver sleeps until something happens.
constexpr int64_t MaxQuietNs = 10000000000;
constexpr int SendAttempts = 4;

}  // namespace

void TIcmpEngine::TFinished::Run(TIcmpEchoResult& result) const
{
  result.SentRealNs = SentRealNs;
  result.HopLimit = HopLimit;
  Completion(result);
}

TIcmpEngine::TIcmpEngine(int fd, TIcmpSocketKind kind, int family, bool txStamps)
    : FFd(fd), FWakeFd(MakeWakeFd()), FKind(kind), FFamily(family), FTxStamps(txStamps),
      FReceiveBuffer(ReceiveBufferSize)
{
  if (FKind == sk_Datagram) {
    // The kernel owns a datagram socket's identifier: it is the socket's local port.
    sockaddr_in6 local{};  // room for either family; the port lies at the same place in both
    socklen_t length = sizeof local;
    if (getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      const int error = errno;
      close(FWakeFd);
      throw std::system_error(error, std::generic_category(), "getsockname");
    }
    FIdent = ntohs(local.sin6_port);
  } else {
    FIdent = RandomIdent();
  }
  FNextSequence = RandomIdent();
  FDefaultHopLimit = ::DefaultHopLimit(FFd, FFamily);
  FWaiting.reserve(1024);
  try {
    FReceiver = std::thread([this] {
      pthread_setname_np(pthread_self(), ReceiverThreadName);
      ReceiveLoop();
    });
  } catch (...) {
    close(FWakeFd);
    throw;
  }
}

TIcmpEngine::~TIcmpEngine()
{
  Close();
}

void TIcmpEngine::Close()
{
  if (FClosing.exchange(true)) return;
  FNotifier.reset();
  {
    std::lock_guard lock(FLock);
    FClosed = true;
  }
  WakeReceiver();
  FReceiver.join();
  {
    // A thread that polls the socket itself may be reading it: the descriptor goes once that
    // read has ended, and no read starts after.
    std::lock_guard reading(FReadLock);
    FFdClosed = true;
    close(FFd);
  }
  close(FWakeFd);
}

void TIcmpEngine::ReadOnThisThread()
{
  if (FNotifier || FClosing.load() || FReadElsewhere.load()) return;
  FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
  // Error queue entries (transmit stamps, reports) make the socket report an error, which wakes
  // a read notifier as well.
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReadForLoop(); });
  FLoopReads.store(true, std::memory_order_release);
  WakeReceiver();
}

bool TIcmpEngine::ReadElsewhere()
{
  if (FReadElsewhere.exchange(true)) return false;
  FNotifier.reset();
  FLoopReads.store(true, std::memory_order_release);
  WakeReceiver();
  return true;
}

void TIcmpEngine::ReadOnReceiver()
{
  if (!FNotifier) return;
  FNotifier.reset();
  FLoopReads.store(false, std::memory_order_release);
  WakeReceiver();
}

namespace {

// The work that completions left for after the loop's current read on this thread; null outside
// such a read.
thread_local std::vector<std::function<void()>>* AfterLoopRead = nullptr;

}  // namespace

bool TIcmpEngine::AfterThisRead(std::function<void()> work)
{
  if (!AfterLoopRead) return false;
  AfterLoopRead->push_back(std::move(work));
  return true;
}

void TIcmpEngine::ReadForLoop()
{
  // One packet per wake-up: the notifier wakes again while more wait, and a read that finds the
  // socket empty is never made.
  std::vector<std::function<void()>> after;
  std::vector<std::function<void()>>* const outer = std::exchange(AfterLoopRead, &after);
  const bool readable = ReadReady(false, 1);
  AfterLoopRead = outer;
  if (!readable) FNotifier->setEnabled(false);
  // The work may open a nested event loop, which may read again: it runs outside the read lock,
  // and a nested read keeps its own list.
  for (const std::function<void()>& work : after) work();
}

bool TIcmpEngine::ReadReady(bool errorQueueToo, size_t maxPackets)
{
  std::lock_guard reading(FReadLock);
  if (FFdClosed) return false;
  size_t packets = 0;
  if (!ReadPackets(packets, maxPackets)) return false;
  // With no packet, what woke the reader is on the error queue: a transmit stamp that came late,
  // or an ICMP report. After packets, whatever is left there wakes the reader again; a reply
  // reads its own request's stamp when it needs it.
  if (packets == 0 || errorQueueToo) ReadErrorQueue(FErrorBuffer.data(), FErrorBuffer.size());
  return true;
}

void TIcmpEngine::WakeReceiver()
{
  const uint64_t one = 1;
  // An eventfd write fails only when its counter is full, and then the receiver is woken anyway.
  [[maybe_unused]] const ssize_t written = write(FWakeFd, &one, sizeof one);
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

size_t TIcmpEngine::WaitingCount() const
{
  std::lock_guard lock(FLock);
  return FWaiting.size();
}

size_t TIcmpEngine::DeadlineCount() const
{
  std::lock_guard lock(FLock);
  return FDeadlines.size();
}

std::string TIcmpEngine::ReceiveFailure() const
{
  std::lock_guard lock(FLock);
  return FReceiveFailure;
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

TIcmpEngine::TFinished TIcmpEngine::Finish(uint16_t sequence, TSeqState state)
{
  const auto found = FWaiting.find(sequence);
  TFinished finished{std::move(found->second.Completion), found->second.Sent.RealNs, found->second.HopLimit};
  FWaiting.erase(found);
  FSeqState[sequence] = state;
  return finished;
}

bool TIcmpEngine::SendEcho(const sockaddr* destination, socklen_t destinationLength, const void* requestData,
                           uint16_t requestSize, uint32_t timeoutMs, TIcmpCompletion completion,
                           const TIcmpSendOptions& options)
{
  // A hop limit out of range, or a flow with no data bytes to make up for the sequence, is the
  // caller's mistake: refused rather than sent otherwise than asked.
  const bool badOption = options.HopLimit < 0 || options.HopLimit > 255 ||
                         (options.OneFlow && (requestSize < 2 || !requestData));
  if (badOption) {
    TIcmpEchoResult refused;
    refused.Status = IP_BAD_OPTION;
    completion(refused);
    return false;
  }
  const int hopLimit = options.HopLimit > 0 ? options.HopLimit : FDefaultHopLimit;
  std::lock_guard sending(FSendLock);
  uint16_t sequence = 0;
  uint64_t generation = 0;
  if (const int32_t refusal = AdmitRequest(destination, hopLimit, completion, sequence, generation);
      refusal != IP_SUCCESS) {
    TIcmpEchoResult refused;
    refused.Status = refusal;
    refused.HopLimit = hopLimit;
    completion(refused);
    return false;
  }
  BuildEchoPacket(sequence, requestData, requestSize, options.OneFlow);

  int sendError = 0;
  int64_t dueMonoNs = 0;
  for (int attempt = 0; attempt < SendAttempts; ++attempt) {
    if (!NoteSendTimes(sequence, generation, attempt == 0, timeoutMs, dueMonoNs)) return false;  // closed meanwhile
    const ssize_t sent = SendPacket(FFd, FFamily, FPacket.data(), FPacket.size(), destination, destinationLength,
                                    options.HopLimit);
    if (sent >= 0) {
      EchoSent(dueMonoNs);
      return true;
    }
    sendError = errno;
    // A datagram socket hands the error of another request's ICMP report to the next send, which
    // then never left. Each report still queued arms that error again when the one before it is
    // read, so read them all here (matched to their own requests) and send again; only when
    // every attempt fails is the error this request's own.
    if (!IsPendingReportError(sendError)) break;
    ReadPendingReports();
  }
  CompleteUnsent(sequence, generation, sendError);
  return false;
}

int32_t TIcmpEngine::AdmitRequest(const sockaddr* destination, int hopLimit, TIcmpCompletion& completion,
                                  uint16_t& sequence, uint64_t& generation)
{
  std::lock_guard lock(FLock);
  if (FClosed) return IP_GENERAL_FAILURE;
  if (!AllocateSequence(sequence)) return IP_NO_RESOURCES;
  generation = FNextGeneration++;
  TRequest& request = FWaiting[sequence];
  request.Completion = std::move(completion);
  request.Destination = TProbeAddress::Of(destination);
  request.Generation = generation;
  request.HopLimit = hopLimit;
  FSeqState[sequence] = TSeqState::ss_Waiting;
  return IP_SUCCESS;
}

void TIcmpEngine::BuildEchoPacket(uint16_t sequence, const void* requestData, uint16_t requestSize, bool oneFlow)
{
  FPacket.resize(IcmpHeaderSize + requestSize);
  BuildEchoRequest(FPacket.data(), FIdent, sequence, 0);
  if (requestSize > 0 && requestData) std::memcpy(FPacket.data() + IcmpHeaderSize, requestData, requestSize);
  if (oneFlow) CompensateSequence(FPacket.data(), FPacket.size());
  // The checksum covers the data too: sum again with the header's checksum field cleared. The
  // kernel sums ICMPv6 itself, over the addresses as well.
  FPacket[2] = FPacket[3] = 0;
  if (FFamily == AF_INET6) {
    FPacket[0] = ICMP6_TYPE_ECHO_REQUEST;
  } else {
    const uint16_t sum = InternetChecksum(FPacket.data(), FPacket.size());
    FPacket[2] = static_cast<uint8_t>(sum >> 8);
    FPacket[3] = static_cast<uint8_t>(sum);
  }
}

bool TIcmpEngine::NoteSendTimes(uint16_t sequence, uint64_t generation, bool firstAttempt, uint32_t timeoutMs,
                                int64_t& dueMonoNs)
{
  const TClockPair sendClocks = ReadClockPair();
  // The receiver may see the reply before sendto returns: the times go in first.
  std::lock_guard lock(FLock);
  const auto found = FWaiting.find(sequence);
  if (found == FWaiting.end() || found->second.Generation != generation) return false;
  TRequest& request = found->second;
  request.Sent = sendClocks;
  request.TxKey = FNextTxKey;
  FTxKeySequence[FNextTxKey % TxKeyRing] = sequence;
  if (firstAttempt) {
    dueMonoNs = sendClocks.MonoNs + static_cast<int64_t>(timeoutMs) * 1000000;
    FDeadlines.push({dueMonoNs, generation, sequence});
    FLastSendMonoNs = sendClocks.MonoNs;
  }
  return true;
}

void TIcmpEngine::EchoSent(int64_t dueMonoNs)
{
  ++FNextTxKey;
  // Most interfaces stamp the request before sendto returns: reading the stamp now spares
  // whoever reads the socket a wake-up for it.
  if (FTxStamps) ReadErrorQueue(FSendErrorBuffer.data(), FSendErrorBuffer.size(), 1);
  {
    // Woken only when it would sleep past this deadline; with equal time-outs that is only the
    // first request after a quiet spell.
    std::lock_guard lock(FLock);
    if (dueMonoNs >= FReceiverSleepsUntil) return;
    FReceiverSleepsUntil = dueMonoNs;
  }
  WakeReceiver();
}

void TIcmpEngine::ReadPendingReports()
{
  ReadErrorQueue(FSendErrorBuffer.data(), FSendErrorBuffer.size());
  // The kernel may have used a stamp number for the failed send.
  if (FTxStamps && RestartTxStampNumbers(FFd)) FNextTxKey = 0;
}

void TIcmpEngine::CompleteUnsent(uint16_t sequence, uint64_t generation, int sendError)
{
  TFinished own;
  {
    std::lock_guard lock(FLock);
    const auto found = FWaiting.find(sequence);
    if (found == FWaiting.end() || found->second.Generation != generation) return;  // closed meanwhile
    own = Finish(sequence, TSeqState::ss_Free);
  }
  TIcmpEchoResult failed;
  failed.Status = StatusForSendError(sendError);
  failed.SendErrno = sendError;
  own.Run(failed);
}

int64_t TIcmpEngine::NextDeadline()
{
  // Entries of requests that have ended go first, so that they never wake the receiver.
  while (!FDeadlines.empty() && !IsWaiting(FDeadlines.top())) FDeadlines.pop();
  return FDeadlines.empty() ? NoDeadline : FDeadlines.top().DueMonoNs;
}

bool TIcmpEngine::IsWaiting(const TDeadline& deadline) const
{
  const auto found = FWaiting.find(deadline.Sequence);
  return found != FWaiting.end() && found->second.Generation == deadline.Generation;
}

void TIcmpEngine::ReceiveLoop()
{
  pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {FFd, POLLIN, 0}};
  for (;;) {
    int64_t due = NoDeadline;
    const int64_t now = MonotonicNs();
    {
      std::lock_guard lock(FLock);
      if (FClosed) break;
      due = NextDeadline();
      // While requests keep coming, wake at least once a second: a sender then never has to wake
      // the receiver for a deadline that lies further ahead.
      if (now - FLastSendMonoNs < WakeHorizonNs + MaxQuietNs) due = std::min(due, now + WakeHorizonNs);
      FReceiverSleepsUntil = due;
    }
    timespec timeout{};
    if (due != NoDeadline) {
      const int64_t left = std::max<int64_t>(0, due - now);
      timeout.tv_sec = left / 1000000000;
      timeout.tv_nsec = left % 1000000000;
    }
    // While a loop reads the socket, only the wake-ups and the deadlines are ours.
    const bool loopReads = LoopReads();
    fds[1].revents = 0;
    const int ready = ppoll(fds, loopReads ? 1 : 2, due != NoDeadline ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) {
      FailReceiving(std::string("poll: ") + std::strerror(errno));
      return;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(FWakeFd, &count, sizeof count);
    }
    if (fds[1].revents & (POLLHUP | POLLNVAL)) {
      FailReceiving("the ICMP socket hung up");
      return;
    }
    const int64_t expiresAt = MonotonicNs();
    bool readSocket = fds[1].revents & (POLLIN | POLLERR);
    if (loopReads && !readSocket) {
      // A reply that came in time but waits unread in the socket is no time-out.
      std::lock_guard lock(FLock);
      readSocket = NextDeadline() <= expiresAt;
    }
    if (readSocket && !ReadReady(loopReads)) return;
    ExpireDeadlines(expiresAt);
  }
  CompleteAll(IP_GENERAL_FAILURE);
}

void TIcmpEngine::ExpireDeadlines(int64_t nowMonoNs)
{
  std::vector<TFinished> expired;
  {
    std::lock_guard lock(FLock);
    while (!FDeadlines.empty() && FDeadlines.top().DueMonoNs <= nowMonoNs) {
      const TDeadline deadline = FDeadlines.top();
      FDeadlines.pop();
      if (IsWaiting(deadline)) expired.push_back(Finish(deadline.Sequence, TSeqState::ss_GaveUp));
    }
  }
  for (const TFinished& request : expired) {
    TIcmpEchoResult timedOut;
    timedOut.Status = IP_REQ_TIMED_OUT;
    timedOut.Fate = pf_TimedOut;
    request.Run(timedOut);
  }
}

void TIcmpEngine::CompleteAll(int32_t status)
{
  std::vector<TFinished> ended;
  {
    std::lock_guard lock(FLock);
    FClosed = true;
    for (auto& [sequence, request] : FWaiting) {
      ended.push_back({std::move(request.Completion), request.Sent.RealNs, request.HopLimit});
      FSeqState[sequence] = TSeqState::ss_GaveUp;
    }
    FWaiting.clear();
    FDeadlines = {};
  }
  for (const TFinished& request : ended) {
    TIcmpEchoResult result;
    result.Status = status;
    result.Fate = pf_Abandoned;
    request.Run(result);
  }
}

void TIcmpEngine::FailReceiving(const std::string& what)
{
  {
    std::lock_guard lock(FLock);
    FReceiveFailure = what;
  }
  // Said once, where a user or a log collector sees it: every request fails from now on instead
  // of timing out in silence.
  std::fprintf(stderr, "Echo engine: receiving stopped (%s); every request now fails.\n", what.c_str());
  CompleteAll(IP_GENERAL_FAILURE);
}

bool TIcmpEngine::ReadPackets(size_t& packets, size_t maxPackets)
{
  while (packets < maxPackets) {
    const TReceivedPacket packet = ReceivePacket(FFd, FReceiveBuffer.data(), FReceiveBuffer.size());
    if (packet.Length < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return true;
      // A pending report's error, handed to this read instead of a send: read on.
      if (error == EINTR || IsPendingReportError(error)) continue;
      if (IsFatalReceiveError(error)) {
        FailReceiving(std::string("recvmsg: ") + std::strerror(error));
        return false;
      }
      return true;  // short of memory: poll says when to try again
    }
    ++packets;
    const TClockPair read = ReadClockPair();
    const TProbeAddress source = FFamily == AF_INET6
                                     ? TProbeAddress::Of(reinterpret_cast<const sockaddr*>(&packet.From6))
                                     : TProbeAddress::Of(reinterpret_cast<const sockaddr*>(&packet.From));
    HandleReply(FReceiveBuffer.data(), static_cast<size_t>(packet.Length), source, packet.KernelRealNs, read,
                packet.Ttl > 0 ? static_cast<uint8_t>(packet.Ttl) : 0);
  }
  return true;
}

void TIcmpEngine::HandleReply(const uint8_t* buffer, size_t length, const TProbeAddress& source, int64_t kernelRealNs,
                              const TClockPair& read, uint8_t ttl)
{
  const bool raw = FKind == sk_Raw;
  const bool v6 = FFamily == AF_INET6;
  // Checked in order: length and headers, type and code, identifier, outstanding sequence,
  // checksum, source address. An IPv4 raw socket hands over the IP header too; ICMPv6 sockets
  // never do.
  const TIcmpPacketInfo info = v6 ? ParseIcmp6Packet(buffer, length) : ParseIcmpPacket(buffer, length, raw);
  if (info.Kind == pk_Malformed) return CountDrop(FMalformed);
  if (info.Kind == pk_ErrorReport) {
    // The kernel hands a datagram socket its reports through the error queue only. On a raw
    // socket the report's sender (a router, or the destination itself) is the packet's source.
    if (info.Ident != FIdent) return CountDrop(FForeign);
    if (!info.ChecksumOk) return CountDrop(FBadChecksum);
    TProbeAddress destination;
    if (v6) {
      destination.Family = AF_INET6;
      std::memcpy(destination.Bytes.data(), info.Destination6, 16);
    } else {
      destination = TProbeAddress::FromV4(info.Destination);
    }
    return HandleErrorReport(info.Sequence, destination, source, info.Type, info.Code, kernelRealNs, read, true);
  }
  if (info.Kind != pk_EchoReply) return CountDrop(FForeign);
  if (raw && info.Ident != FIdent) return CountDrop(FForeign);
  if (raw && !v6) ttl = info.Ttl;

  bool stampPending = false;
  for (int pass = 0; pass < 2; ++pass) {
    // The request's transmit stamp may be queued behind its reply.
    if (stampPending) ReadErrorQueue(FErrorBuffer.data(), FErrorBuffer.size());
    TFinished finished;
    TIcmpEchoResult result;
    {
      std::lock_guard lock(FLock);
      switch (FSeqState[info.Sequence]) {
        case TSeqState::ss_Free: return CountDrop(FForeign);
        case TSeqState::ss_Answered: return CountDrop(FDuplicate);
        case TSeqState::ss_GaveUp: return CountDrop(FLate);
        case TSeqState::ss_Waiting: break;
      }
      const auto found = FWaiting.find(info.Sequence);
      if (found == FWaiting.end()) return CountDrop(FForeign);
      const TRequest& request = found->second;
      if (!info.ChecksumOk) return CountDrop(FBadChecksum);
      if (source != request.Destination) return CountDrop(FForeign);
      if (FTxStamps && request.TxRealNs == 0 && pass == 0) {
        stampPending = true;
        continue;
      }

      // Kernel stamps on both ends where they exist, so that no wait of ours counts.
      const TRoundTrip rtt = MeasureRoundTrip({request.Sent, request.TxRealNs, kernelRealNs, read});
      if (rtt.TxStamped) FTxStamped.fetch_add(1, std::memory_order_relaxed);

      result.Status = IP_SUCCESS;
      result.Fate = pf_Reply;
      result.Address = source.V4();
      result.From = source;
      result.RoundTripNs = rtt.Ns;
      result.RoundTripTime = static_cast<int32_t>(RoundHalfEven(static_cast<long double>(rtt.Ns) / 1e6L));
      result.Ttl = ttl;
      result.Data = buffer + info.DataOffset;
      result.DataSize = info.DataLength;
      finished = Finish(info.Sequence, TSeqState::ss_Answered);
    }
    finished.Run(result);
    return;
  }
}

void TIcmpEngine::HandleErrorReport(uint16_t sequence, const TProbeAddress& destination, const TProbeAddress& offender,
                                    uint8_t type, uint8_t code, int64_t kernelRealNs, const TClockPair& read,
                                    bool mayReadStamps)
{
  bool stampPending = false;
  for (int pass = 0; pass < 2; ++pass) {
    // As for a reply: a router next door may answer before the request's transmit stamp is read.
    if (stampPending) ReadErrorQueue(FErrorBuffer.data(), FErrorBuffer.size());
    TFinished finished;
    TIcmpEchoResult result;
    {
      std::lock_guard lock(FLock);
      if (FSeqState[sequence] != TSeqState::ss_Waiting) return CountDrop(FLate);
      const auto found = FWaiting.find(sequence);
      if (found == FWaiting.end()) return CountDrop(FForeign);
      const TRequest& request = found->second;
      if (destination != request.Destination) return CountDrop(FForeign);
      if (mayReadStamps && FTxStamps && request.TxRealNs == 0 && pass == 0) {
        stampPending = true;
        continue;
      }
      const TRoundTrip rtt = MeasureRoundTrip({request.Sent, request.TxRealNs, kernelRealNs, read});
      result.Address = offender.V4();
      result.From = offender;
      result.RoundTripNs = rtt.Ns;
      result.Fate = pf_IcmpError;
      result.ErrorType = type;
      result.ErrorCode = code;
      result.Status = FFamily == AF_INET6 ? StatusForIcmp6Error(type, code) : StatusForIcmpError(type, code);
      finished = Finish(sequence, TSeqState::ss_Answered);
    }
    finished.Run(result);
    return;
  }
}

void TIcmpEngine::HandleTxStamp(uint32_t key, int64_t txRealNs)
{
  std::lock_guard lock(FLock);
  const auto found = FWaiting.find(FTxKeySequence[key % TxKeyRing]);
  if (found != FWaiting.end() && found->second.TxKey == key && found->second.TxRealNs == 0)
    found->second.TxRealNs = txRealNs;
}

void TIcmpEngine::ReadErrorQueue(uint8_t* buffer, size_t size, int maxMessages)
{
  for (int n = 0; n < maxMessages; ++n) {
    const TReceivedPacket packet = ReceivePacket(FFd, buffer, size, MSG_ERRQUEUE);
    if (packet.Length < 0) return;
    if (!packet.HasError) continue;
    if (packet.Error.ee_origin == SO_EE_ORIGIN_TIMESTAMPING) {
      if (packet.TxRealNs != 0) HandleTxStamp(packet.Error.ee_data, packet.TxRealNs);
      continue;
    }
    const bool v6 = FFamily == AF_INET6;
    // Local errors failed their sendto.
    if (packet.Error.ee_origin != (v6 ? uint8_t{SO_EE_ORIGIN_ICMP6} : uint8_t{SO_EE_ORIGIN_ICMP})) continue;
    const TClockPair read = ReadClockPair();
    // The payload is the request the report is about, as we sent it; the sender's address is
    // where that request went.
    if (static_cast<size_t>(packet.Length) < IcmpHeaderSize ||
        buffer[0] != (v6 ? uint8_t{ICMP6_TYPE_ECHO_REQUEST} : uint8_t{ICMP_TYPE_ECHO_REQUEST})) {
      CountDrop(FMalformed);
      continue;
    }
    const uint16_t sequence = static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
    const TProbeAddress destination = v6 ? TProbeAddress::Of(reinterpret_cast<const sockaddr*>(&packet.From6))
                                         : TProbeAddress::Of(reinterpret_cast<const sockaddr*>(&packet.From));
    // The transmit stamps queue ahead of the reports about their requests: none is read here.
    HandleErrorReport(sequence, destination, packet.Offender, packet.Error.ee_type, packet.Error.ee_code,
                      packet.KernelRealNs, read, false);
  }
}
