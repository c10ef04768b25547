#pragma once

#include "IcmpDll.h"
#include "IcmpEchoResult.h"
#include "IcmpSocket.h"
#include "RoundTripClock.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Why received packets were dropped, counted since the engine opened.
struct TIcmpDropCounts {
  uint64_t Foreign = 0;      // not about a request of ours: other identifier, unknown sequence, other source
  uint64_t Duplicate = 0;    // a second reply to an answered request
  uint64_t BadChecksum = 0;  // matched a waiting request but failed the checksum
  uint64_t Malformed = 0;    // too short or broken headers
  uint64_t Late = 0;         // answered a request that had already timed out
};

class QSocketNotifier;

// The receiving thread's name, as tools such as top -H show it.
inline constexpr char ReceiverThreadName[] = "icmp-receiver";

// One ICMP or ICMPv6 socket. Requests go out on the caller's thread without blocking; each reply
// is matched (by identifier and sequence; on raw sockets also by source address and checksum), as
// is each error report, to its request, whose completion runs once. The time-outs are one ordered
// list of deadlines, kept by a receiving thread. That thread also reads the socket, unless a Qt
// event loop has taken the reading over (ReadOnThisThread) or another thread polls it
// (ReadElsewhere): replies then reach that thread without a hand-off, and the receiving thread
// sleeps until a deadline. Thread-safe.
class TIcmpEngine {
public:
  // Takes the socket and starts the receiver; throws std::system_error when it cannot.
  TIcmpEngine(int fd, TIcmpSocketKind kind, int family, bool txStamps);
  ~TIcmpEngine();
  TIcmpEngine(const TIcmpEngine&) = delete;
  TIcmpEngine& operator=(const TIcmpEngine&) = delete;

  // Completes every waiting request at once with IP_GENERAL_FAILURE, stops the receiver and closes
  // the socket. Later requests fail at once. Not to be called from a completion; once a loop
  // reads, only on that loop's thread.
  void Close();

  // The calling thread's Qt event loop reads the socket from now on; ReadOnReceiver gives the
  // reading back to the receiving thread. Both on the thread that reads, or is to read.
  // Once another thread reads (ReadElsewhere), both leave the reading with it.
  void ReadOnThisThread();
  void ReadOnReceiver();
  // Another thread polls Fd() and calls ReadReady whenever it is readable, for as long as the
  // engine is open; a loop that read stops. On the thread of that loop, if one read. True when
  // this call handed the reading over, false when another thread read already.
  bool ReadElsewhere();
  // Whether a thread other than the receiving one reads the socket (a loop, or another poller).
  bool LoopReads() const { return FLoopReads.load(std::memory_order_acquire); }
  // Reads the packets waiting on the socket, at most MaxPackets, and completes what they answer,
  // and the error queue when no packet waited or when asked: a thread that waits for a request
  // while a loop reads calls it when Fd() is readable. False when the socket failed. Not from a
  // completion. False too once Close has closed the socket.
  bool ReadReady(bool errorQueueToo = false, size_t maxPackets = SIZE_MAX);
  // From a completion running on the thread whose loop reads: Work runs on that thread as soon as
  // the read that completed it has ended, with no lock of the engine's held. False, and Work
  // dropped, when this thread is not in such a read.
  static bool AfterThisRead(std::function<void()> work);
  int Fd() const { return FFd; }

  // Sends RequestSize bytes of RequestData to Destination (of the engine's family), as Options
  // say. True when the request is on its way; false when it could not be sent, and Completion has
  // then already run on this thread with the reason.
  bool SendEcho(const sockaddr* destination, socklen_t destinationLength, const void* requestData, uint16_t requestSize,
                uint32_t timeoutMs, TIcmpCompletion completion, const TIcmpSendOptions& options = {});

  TIcmpSocketKind Kind() const { return FKind; }
  int Family() const { return FFamily; }
  bool TxStamps() const { return FTxStamps; }
  uint16_t Ident() const { return FIdent; }
  // The hop limit of a request sent without one of its own.
  int DefaultHopLimit() const { return FDefaultHopLimit; }
  TIcmpDropCounts DropCounts() const;
  // Replies timed from the kernel's own transmit stamp of their request.
  uint64_t TxStampedReplies() const { return FTxStamped.load(std::memory_order_relaxed); }
  // Requests now waiting for their reply or time-out; entries in the deadline list.
  size_t WaitingCount() const;
  size_t DeadlineCount() const;
  // Why the receiver stopped on its own ("" while it runs or after a normal Close).
  std::string ReceiveFailure() const;

private:
  struct TRequest {
    TIcmpCompletion Completion;
    TProbeAddress Destination;
    TClockPair Sent;       // read just before the send
    int64_t TxRealNs = 0;  // the kernel's transmit stamp, 0 until it is read
    uint32_t TxKey = 0;
    uint64_t Generation = 0;  // tells this request's deadline from older ones of its sequence
    int HopLimit = 0;         // as sent
  };
  // A request taken out of the table: its completion and what its result tells of its send.
  struct TFinished {
    TIcmpCompletion Completion;
    int64_t SentRealNs = 0;
    int HopLimit = 0;
    void Run(TIcmpEchoResult& result) const;
  };
  struct TDeadline {
    int64_t DueMonoNs;
    uint64_t Generation;
    uint16_t Sequence;
    bool operator>(const TDeadline& other) const { return DueMonoNs > other.DueMonoNs; }
  };
  enum class TSeqState : uint8_t { ss_Free, ss_Waiting, ss_Answered, ss_GaveUp };

  void WakeReceiver();
  void ReceiveLoop();
  // FReadLock held; adds the packets read to Packets. False on an error that ends the reading.
  bool ReadPackets(size_t& packets, size_t maxPackets);
  void ReadForLoop();  // the loop's notifier found the socket readable
  // Stamps and reports, at most MaxMessages: by a reader, or by a sender holding FSendLock.
  void ReadErrorQueue(uint8_t* buffer, size_t size, int maxMessages = INT_MAX);
  void HandleReply(const uint8_t* buffer, size_t length, const TProbeAddress& source, int64_t kernelRealNs,
                   const TClockPair& read, uint8_t ttl);
  // An error report from Offender about the request of Sequence that went to Destination, which
  // arrived at KernelRealNs (0 when unstamped) and was read at Read. MayReadStamps: the error
  // queue may be read for the request's transmit stamp (not while it is being read already).
  void HandleErrorReport(uint16_t sequence, const TProbeAddress& destination, const TProbeAddress& offender,
                         uint8_t type, uint8_t code, int64_t kernelRealNs, const TClockPair& read, bool mayReadStamps);
  void HandleTxStamp(uint32_t key, int64_t txRealNs);
  void ExpireDeadlines(int64_t nowMonoNs);
  int64_t NextDeadline();                           // FLock held; INT64_MAX when none
  bool IsWaiting(const TDeadline& deadline) const;  // FLock held
  void FailReceiving(const std::string& what);
  void CompleteAll(int32_t status);
  bool AllocateSequence(uint16_t& sequence);  // FLock held
  // The steps of SendEcho, all with FSendLock held. AdmitRequest enters the request in the table,
  // taking its completion and giving its sequence and generation; IP_SUCCESS, or the status it
  // was refused with (the completion then left with the caller).
  int32_t AdmitRequest(const sockaddr* destination, int hopLimit, TIcmpCompletion& completion, uint16_t& sequence,
                       uint64_t& generation);
  // Makes FPacket the echo request, with its checksum on IPv4; OneFlow: the first two data bytes
  // make the checksum the same for every sequence.
  void BuildEchoPacket(uint16_t sequence, const void* requestData, uint16_t requestSize, bool oneFlow);
  // Notes the send times and transmit-stamp number of an attempt, and on the first the deadline
  // (dueMonoNs); false when the request has ended meanwhile (closed).
  bool NoteSendTimes(uint16_t sequence, uint64_t generation, bool firstAttempt, uint32_t timeoutMs, int64_t& dueMonoNs);
  // After a send that went out: takes its transmit stamp and wakes the receiver for the deadline.
  void EchoSent(int64_t dueMonoNs);
  // Reads the ICMP reports that made a send fail on their behalf, before the send is tried again.
  void ReadPendingReports();
  // Completes a request that could not be sent with the status for the send error, unless it has
  // ended meanwhile.
  void CompleteUnsent(uint16_t sequence, uint64_t generation, int sendError);
  // Takes a waiting request out of the table (FLock held): its completion moves to the caller.
  TFinished Finish(uint16_t sequence, TSeqState state);
  void CountDrop(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

  const int FFd;
  const int FWakeFd;  // eventfd that ends the receiver's poll
  const TIcmpSocketKind FKind;
  const int FFamily;
  const bool FTxStamps;
  uint16_t FIdent = 0;
  int FDefaultHopLimit = 64;

  // Serialises sending: the packet buffer and the numbering of transmit stamps.
  std::mutex FSendLock;
  std::vector<uint8_t> FPacket;
  uint32_t FNextTxKey = 0;
  std::array<uint8_t, 576> FSendErrorBuffer{};
  std::atomic<bool> FClosing{false};

  mutable std::mutex FLock;
  // Which sequence each recent transmit-stamp number went to.
  std::array<uint16_t, 4096> FTxKeySequence{};
  bool FClosed = false;
  std::string FReceiveFailure;
  uint16_t FNextSequence = 0;
  uint64_t FNextGeneration = 1;
  int64_t FLastSendMonoNs = INT64_MIN / 2;
  int64_t FReceiverSleepsUntil = 0;  // monotonic ns; the receiver is woken for an earlier deadline
  std::array<TSeqState, 65536> FSeqState{};
  std::unordered_map<uint16_t, TRequest> FWaiting;
  // Earliest first; an entry whose request has ended is dropped when it comes up.
  std::priority_queue<TDeadline, std::vector<TDeadline>, std::greater<TDeadline>> FDeadlines;

  // Whoever reads the socket: the receiver, the loop, or a thread waiting for its request.
  std::mutex FReadLock;
  std::atomic<bool> FLoopReads{false};
  std::atomic<bool> FReadElsewhere{false};
  bool FFdClosed = false;                      // FReadLock held: Close has closed the socket
  std::unique_ptr<QSocketNotifier> FNotifier;  // lives on the thread whose loop reads
  std::vector<uint8_t> FReceiveBuffer;
  std::array<uint8_t, 576> FErrorBuffer{};

  std::atomic<uint64_t> FForeign{0}, FDuplicate{0}, FBadChecksum{0}, FMalformed{0}, FLate{0}, FTxStamped{0};
  std::thread FReceiver;
};

// The engine behind an open handle, for tests and diagnostics; null for a handle that is not open.
std::shared_ptr<TIcmpEngine> IcmpHandleEngine(TIcmpHandle handle);
