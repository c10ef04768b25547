#include "Prober.h"

#include "IcmpDll.h"
#include "IcmpDllPing.h"
#include "IcmpEngine.h"
#include "support/ClockNs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

struct TProber::TShared {
  TCompleted Completed;
  TSent Sent;
};

namespace {

// One request on its way: whose it is and, once settled, what became of it.
struct TPendingProbe {
  std::weak_ptr<TProber::TShared> Owner;
  TProbeCompletion Completion;
  // A note of a request sent off the main thread (Completion holds its number, send time and, once
  // the send has been tried, NoteStatus), not a completion.
  bool Note = false;
  bool NoteFinished = false;
  int32_t NoteStatus = IP_SUCCESS;
};

// Carries settled probes to the main thread. The probes travel through our own locked list, and
// Qt's event queue only carries a wake-up: every hand-over of our data is then one that the
// thread sanitizer can see (Debian's Qt is not instrumented). A probe that the main thread's own
// loop read is delivered as soon as that read ends, without the wake-up.
// While probes come more often than one per BatchGapMs, they come in batches: what other threads
// settle after a delivery waits for the batch timer, so that busy senders wake the main thread at
// most 1000 / BatchGapMs times a second instead of once per request. Sparser probes (one host,
// a longer interval) go at once, without a timer's wake-up of their own.
class TCompletionQueue : public QObject {
public:
  static constexpr int BatchGapMs = 20;

  TCompletionQueue()
  {
    FBatchTimer.setSingleShot(true);
    FBatchTimer.setTimerType(Qt::PreciseTimer);
    FBatchTimer.setInterval(BatchGapMs);
    QObject::connect(&FBatchTimer, &QTimer::timeout, this, [this] { BatchGapEnded(); });
  }

  void Post(std::shared_ptr<TPendingProbe> probe)
  {
    {
      std::lock_guard lock(FLock);
      FDone.push_back(std::move(probe));
      // Already on its way, behind the earlier ones.
      if (FDeliveryDue) return;
      FDeliveryDue = true;
      if (QThread::currentThread() == thread() && TIcmpEngine::AfterThisRead([this] { Deliver(); })) return;
      if (FBatchOpen) return;
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

  // A note takes its place in the queue ahead of its send, so that nothing of its request can
  // come before it, but wakes the main thread only once the send has been tried (FinishNote): one
  // wake-up per request then finds the note and, from a near host, the reply beside it.
  void PlaceNote(std::shared_ptr<TPendingProbe> note)
  {
    std::lock_guard lock(FLock);
    FDone.push_back(std::move(note));
  }

  // The send that a note announced has been tried: the note, and what it held back, go now.
  void FinishNote(TPendingProbe& note, int32_t status)
  {
    {
      std::lock_guard lock(FLock);
      note.NoteStatus = status;
      note.NoteFinished = true;
      if (FDeliveryDue) return;
      FDeliveryDue = true;
      if (FBatchOpen) return;
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

protected:
  bool event(QEvent* e) override
  {
    if (e->type() != QEvent::User) return QObject::event(e);
    Deliver();
    return true;
  }

public:
  // Delivers at once what one prober has waiting, in its order, up to a note whose send is still
  // being tried; what other probers have waiting stays where it is.
  void DeliverNow(const TProber::TShared* owner)
  {
    for (;;) {
      std::shared_ptr<TPendingProbe> probe;
      {
        std::lock_guard lock(FLock);
        const auto next = std::find_if(FDone.begin(), FDone.end(),
                                       [owner](const auto& p) { return p->Owner.lock().get() == owner; });
        if (next == FDone.end() || Waiting(**next)) return;
        probe = std::move(*next);
        FDone.erase(next);
      }
      Hand(*probe);
    }
  }

private:
  static bool Waiting(const TPendingProbe& probe) { return probe.Note && !probe.NoteFinished; }

  // One probe at a time off the front, up to the first note whose send is still being tried (what
  // follows it waits for it): a handler that delivers a prober's probes itself (DeliverNow), or
  // runs the event loop, finds the rest still queued in order.
  void Deliver(bool batchTimer = false)
  {
    {
      std::lock_guard lock(FLock);
      FDeliveryDue = false;
    }
    // Dense: the third delivery in a row, each within a gap of the one before. A request's note
    // and its reply alone (one host) are no batch.
    const int64_t now = ClockNs(CLOCK_MONOTONIC);
    FCloseDeliveries = now - FLastDeliveryNs < int64_t{BatchGapMs} * 1000000 ? FCloseDeliveries + 1 : 0;
    FLastDeliveryNs = now;
    const bool dense = batchTimer || FCloseDeliveries >= 2;
    bool handed = false;
    for (;;) {
      std::shared_ptr<TPendingProbe> probe;
      {
        std::lock_guard lock(FLock);
        if (FDone.empty() || Waiting(*FDone.front())) break;
        probe = std::move(FDone.front());
        FDone.pop_front();
      }
      Hand(*probe);
      handed = true;
    }
    // While they come densely, what comes next waits for the batch timer; what came during this
    // delivery without a wake-up of its own does too. Otherwise the next post wakes the main
    // thread itself.
    std::lock_guard lock(FLock);
    FBatchOpen = (handed && dense) || (FBatchOpen && FDeliveryDue);
    if (FBatchOpen) FBatchTimer.start();
  }

  // The batch timer: what came during the gap goes now, and the next gap begins; after a gap
  // without any, the next probe wakes the main thread at once.
  void BatchGapEnded()
  {
    {
      std::lock_guard lock(FLock);
      if (!FDeliveryDue) {
        FBatchOpen = false;
        return;
      }
    }
    Deliver(true);
  }

  static void Hand(const TPendingProbe& probe)
  {
    const std::shared_ptr<TProber::TShared> owner = probe.Owner.lock();
    if (!owner) return;
    if (!probe.Note)
      owner->Completed(probe.Completion);
    else if (owner->Sent)
      owner->Sent(probe.Completion.Request, probe.Completion.SentUtcUs, probe.NoteStatus);
  }

  std::mutex FLock;
  std::deque<std::shared_ptr<TPendingProbe>> FDone;
  bool FDeliveryDue = false;
  // A batch gap is running: probes settled meanwhile wait for its timer instead of a wake-up.
  bool FBatchOpen = false;
  QTimer FBatchTimer;
  // Main thread only: when the last delivery began (CLOCK_MONOTONIC), and how many deliveries in a
  // row began within a gap of the one before.
  int64_t FLastDeliveryNs = 0;
  int FCloseDeliveries = 0;
};

// Made on the main thread by the first prober; lives as long as the program. Null without a Qt
// application.
TCompletionQueue* MainThreadQueue()
{
  if (!QCoreApplication::instance()) return nullptr;
  static TCompletionQueue* queue = new TCompletionQueue;
  return queue;
}

void Settle(TProbeCompletion& completion, const TIcmpEchoResult& result)
{
  completion.Fate = result.Fate;
  completion.Status = result.Status;
  completion.IcmpType = result.ErrorType;
  completion.IcmpCode = result.ErrorCode;
  if (result.SentRealNs != 0) completion.SentUtcUs = result.SentRealNs / 1000;
  if (result.Fate == pf_Reply || result.Fate == pf_IcmpError) completion.RoundTripNs = result.RoundTripNs;
  completion.From = result.From;
  if (result.HopLimit != 0) completion.HopLimit = result.HopLimit;
  completion.ReplyTtl = result.Fate == pf_Reply ? result.Ttl : 0;
  completion.SendErrno = result.SendErrno;
}

}  // namespace

TProber::TProber(TCompleted onCompleted, TSent onSent) : FShared(std::make_shared<TShared>())
{
  FShared->Completed = std::move(onCompleted);
  FShared->Sent = std::move(onSent);
  // Made here, on the main thread, before a send on another thread can need it.
  MainThreadQueue();
}

void TProber::SendOffMainThread(const TProbeRequest& request)
{
  TCompletionQueue* const queue = MainThreadQueue();
  auto note = std::make_shared<TPendingProbe>();
  note->Owner = FShared;
  note->Note = true;
  note->Completion.Request = request.Request;
  note->Completion.SentUtcUs = ClockNs(CLOCK_REALTIME) / 1000;
  // Ahead of the send, so that the main thread hears of the request before its completion.
  if (queue) queue->PlaceNote(note);
  int32_t status = IP_SUCCESS;
  Send(request, &status);
  if (queue) queue->FinishNote(*note, status);
}

TProber::~TProber() = default;

void TProber::DeliverWaiting()
{
  if (TCompletionQueue* const queue = MainThreadQueue()) queue->DeliverNow(FShared.get());
}

bool TProber::Send(const TProbeRequest& request, int32_t* status)
{
  auto pending = std::make_shared<TPendingProbe>();
  pending->Owner = FShared;
  pending->Completion.Request = request.Request;
  pending->Completion.HopLimit = request.HopLimit;
  TCompletionQueue* const queue = MainThreadQueue();
  // Runs once, on whichever thread settles the request.
  auto completion = [pending, queue](const TIcmpEchoResult& result) {
    Settle(pending->Completion, result);
    if (queue) queue->Post(pending);
  };
  static const std::array<uint8_t, TIcmpDllPing::DataAreaSize> zeros{};
  const uint16_t size = std::min<uint16_t>(request.DataSize, zeros.size());
  TIcmpSendOptions options;
  options.HopLimit = request.HopLimit;
  options.OneFlow = request.OneFlow;

  bool sent = false;
  const bool v6 = request.Destination.Family == AF_INET6;
  const std::shared_ptr<TIcmpEngine> engine = IcmpHandleEngine(v6 ? Icmp6Handle.load() : IcmpHandle.load());
  if (engine && engine->Family() == request.Destination.Family) {
    if (v6) {
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      std::memcpy(&to.sin6_addr, request.Destination.Bytes.data(), 16);
      to.sin6_scope_id = request.ScopeId;
      sent = engine->SendEcho(reinterpret_cast<const sockaddr*>(&to), sizeof to, zeros.data(), size, request.TimeoutMs,
                              std::move(completion), options);
    } else {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = request.Destination.V4();
      sent = engine->SendEcho(reinterpret_cast<const sockaddr*>(&to), sizeof to, zeros.data(), size, request.TimeoutMs,
                              std::move(completion), options);
    }
  } else {
    // No socket of the destination's family is open.
    TIcmpEchoResult refused;
    refused.Status = IP_GENERAL_FAILURE;
    completion(refused);
  }
  // A refusal completed inside the send, on this thread.
  if (status) *status = sent ? IP_SUCCESS : pending->Completion.Status;
  return sent;
}
