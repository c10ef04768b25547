#pragma once

#include "Probe.h"
#include "support/DateTime.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QTimer;

enum class TPingStatus : uint8_t { ps_Sent = 0, ps_Received = 1 };
using enum TPingStatus;

// The record of one echo request.
class TPingData {
public:
  uint32_t ID = 0;
  TPingStatus Status = ps_Sent;
  TDateTime Sent = 0;      // UTC
  TDateTime Received = 0;  // UTC; 0 until a reply is recorded
  int32_t RTT = 0;         // ms
  int64_t RTTUs = 0;       // the same in µs, as the kernel's stamps measured it

  int32_t TimeSinceSent() const;
  int32_t TimeSinceReceived() const;  // 0 when no reply has been recorded
};

// The records of sent requests, oldest first; the list owns them.
class TPingDataList {
public:
  TPingData* GetPingData(uint32_t id) const;

  void Add(std::unique_ptr<TPingData> item) { FItems.push_back(std::move(item)); }
  void DeleteFirst() { FItems.pop_front(); }
  void DeleteLast() { FItems.pop_back(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TPingData* operator[](int index) const { return FItems[static_cast<size_t>(index)].get(); }

private:
  std::deque<std::unique_ptr<TPingData>> FItems;
};

// Called on the main thread with the record of a reply; the record stays owned by the pinger.
using TPingReceivedEvent = std::function<void(TPingData* pingData)>;
// Called on the main thread when request `id` ended without a reply: timed out (status 11010) or
// answered by an ICMP error report (the ICMP library's status for it).
using TPingFailedEvent = std::function<void(uint32_t id, int32_t status)>;
// Called on the main thread when request `id`, sent on another thread at `sent` (UTC), has been
// handed over: failure says why it could not be sent, empty when it went out. Before any reply
// to it. False when the request is no longer wanted: its record is dropped, and its reply with it.
using TPingSentEvent = std::function<bool(uint32_t id, const QString& failure)>;

// The abstract pinger: keeps a record per request, matches replies to records by identifier and
// reports them. A subclass sends the requests (Start, Stop, SendPing).
class TPing {
public:
  TPing();
  virtual ~TPing();
  TPing(const TPing&) = delete;
  TPing& operator=(const TPing&) = delete;

  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual bool SendPing() = 0;
  // Whether SendPingOffMainThread may be called, on any one thread at a time, instead of
  // SendPing on the main thread. Such a pinger takes the request's number there and tells the
  // main thread through OnPingSent, ahead of the request's reply.
  virtual bool SendsOffMainThread() const { return false; }
  virtual void SendPingOffMainThread() {}
  // Tells now, through OnPingSent and the reply events, what the main thread has yet to hear of
  // this pinger's requests (their notes, replies already read): once the sends have stopped, a
  // caller that is about to replace or drop the pinger hears of everything that went out.
  virtual void DeliverWaiting() {}
  // Whether Start looks HostName up with a name server when it is not an address (a caller that
  // must not wait for one looks it up first, elsewhere, and passes the address).
  virtual bool LooksUpNames() const { return false; }
  // The destination as text, empty where the pinger has none (yet).
  virtual QString AddressText() const { return {}; }
  // Why the last Start failed, for the user; empty after a success or where the pinger gives no
  // reason.
  virtual QString StartError() const { return {}; }
  // Why the last SendPing's request could not be sent, for the user; empty when it went out or
  // where the pinger gives no reason.
  virtual QString SendError() const { return {}; }

  bool HostResponding(int32_t minFailedCount, int32_t pingTimeout) const;
  bool PingReceivedWithinInterval(int32_t period) const;

  int32_t Interval() const;
  void SetInterval(int32_t value);
  bool AutoPing() const { return FAutoPing; }
  void SetAutoPing(bool value);
  bool Active() const { return FActive; }
  int32_t MaxStoredPings() const { return FMaxStoredPings; }
  void SetMaxStoredPings(int32_t value);
  const TPingReceivedEvent& OnPingReceived() const { return FOnPingReceived; }
  void SetOnPingReceived(TPingReceivedEvent handler) { FOnPingReceived = std::move(handler); }
  void SetOnPingFailed(TPingFailedEvent handler) { FOnPingFailed = std::move(handler); }
  void SetOnPingSent(TPingSentEvent handler) { FOnPingSent = std::move(handler); }
  int32_t PingSize() const { return FPingSize; }
  void SetPingSize(int32_t value) { FPingSize = value < 14 ? 14 : value; }

  // The records kept, oldest first (read-only view for callers and tests).
  const TPingDataList& PingDataList() const { return *FPingDataList; }
  uint32_t NextPingID() const { return FNextPingID.load(std::memory_order_relaxed); }
  bool TimerEnabled() const;
  // The completion of the request being settled, while OnPingReceived or OnPingFailed runs; null
  // otherwise.
  const TProbeCompletion* Settling() const { return FSettling; }

  QString HostName;

protected:
  virtual void SetActive(bool value);
  void AddPingData();
  // On the main thread: request `id`, sent on another thread at `sent`, gets its record, and
  // OnPingSent is told.
  void RecordSent(uint32_t id, TDateTime sent, const QString& failure);
  // A reply after rtt ms (or, when negative, the time since the request was sent) and a request
  // that ended without one, for pingers that know no more; RecordSettled takes all that the
  // kernel said.
  void RecordReply(uint32_t id, int32_t rtt);
  void RecordFailure(uint32_t id, int32_t status);
  void RecordSettled(const TProbeCompletion& completion);

  bool FActive = false;
  // Taken by the thread that sends, read by others.
  std::atomic<uint32_t> FNextPingID{0};
  int32_t FPingSize = 64;
  int32_t FMaxStoredPings = 100;
  std::unique_ptr<TPingDataList> FPingDataList;

private:
  void TimerFired();
  void TrimList();

  bool FAutoPing = false;
  std::unique_ptr<QTimer> FTimer;
  TPingReceivedEvent FOnPingReceived;
  TPingFailedEvent FOnPingFailed;
  TPingSentEvent FOnPingSent;
  const TProbeCompletion* FSettling = nullptr;
};
