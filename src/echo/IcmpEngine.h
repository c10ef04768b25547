#pragma once

#include "IcmpDll.h"
#include "IcmpSocket.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

// Why received packets were dropped, counted since the engine opened.
struct TIcmpDropCounts {
  uint64_t Foreign = 0;      // not about a request of ours: other identifier, unknown sequence, other source
  uint64_t Duplicate = 0;    // a second reply to an answered request
  uint64_t BadChecksum = 0;  // matched a waiting request but failed the checksum
  uint64_t Malformed = 0;    // too short or broken headers
  uint64_t Late = 0;         // answered a request that had already timed out
};

// One ICMP socket with a single receiving thread. Callers block in SendEcho until the receiver
// matches their reply (by identifier and sequence; on raw sockets also by source address and
// checksum), their time-out passes or the engine closes. Thread-safe.
class TIcmpEngine {
public:
  TIcmpEngine(int fd, TIcmpSocketKind kind);  // takes the socket; starts the receiver
  ~TIcmpEngine();
  TIcmpEngine(const TIcmpEngine&) = delete;
  TIcmpEngine& operator=(const TIcmpEngine&) = delete;

  // Wakes every waiting call (they report IP_GENERAL_FAILURE), stops the receiver and closes the
  // socket. Later calls of SendEcho fail at once.
  void Close();

  // Sends RequestSize bytes of RequestData to Destination (network byte order) and fills Reply:
  // the head, and up to ReplyDataRoom echoed bytes into Reply->Data and on behind it. Returns the
  // number of replies (1 or 0).
  uint32_t SendEcho(uint32_t destination, const void* requestData, uint16_t requestSize, TsmICMP_Echo_Reply* reply,
                    size_t replyDataRoom, uint32_t timeoutMs);

  TIcmpSocketKind Kind() const { return FKind; }
  uint16_t Ident() const { return FIdent; }
  TIcmpDropCounts DropCounts() const;

private:
  struct TWaiter;
  enum class TSeqState : uint8_t { ss_Free, ss_Waiting, ss_Answered, ss_GaveUp };

  void ReceiveLoop();
  void ReadPackets(uint8_t* buffer, size_t size);
  void ReadErrorQueue(uint8_t* buffer, size_t size);
  void HandleReply(const uint8_t* buffer, size_t length, uint32_t source, int64_t kernelRealNs, int64_t monoNs,
                   int64_t realNs, uint8_t ttl);
  void HandleErrorReport(uint16_t ident, uint16_t sequence, uint32_t destination, uint32_t offender, uint8_t type,
                         uint8_t code);
  void CountDrop(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
  bool AllocateSequence(uint16_t& sequence);  // FLock held

  const int FFd;
  const int FWakeFd;  // eventfd that ends the receiver's poll
  const TIcmpSocketKind FKind;
  uint16_t FIdent = 0;

  mutable std::mutex FLock;
  bool FClosed = false;
  uint16_t FNextSequence = 0;
  std::array<TSeqState, 65536> FSeqState{};
  std::unordered_map<uint16_t, TWaiter*> FWaiting;

  std::atomic<uint64_t> FForeign{0}, FDuplicate{0}, FBadChecksum{0}, FMalformed{0}, FLate{0};
  std::thread FReceiver;
};

// What an open handle is, for tests and diagnostics; a closed handle gives sk_Datagram and zeros.
TIcmpSocketKind IcmpHandleKind(TIcmpHandle handle);
TIcmpDropCounts IcmpHandleDropCounts(TIcmpHandle handle);
