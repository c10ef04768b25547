/*
 * Keeps a record per echo request and settles it when its outcome arrives. Records come from
 * AddPingData or, for requests sent on another thread, from RecordSent; both trim the list to
 * FMaxStoredPings. RecordReply and RecordFailure wrap their arguments in a TProbeCompletion for
 * RecordSettled, which updates the record and calls the handlers. The timer repeats SendPing while
 * the pinger is active with auto-ping on, and the two host checks read the records from newest to
 * oldest.
 */
#include "Ping.h"

#include "IcmpDll.h"
#include "MyTime.h"

#include <QTimer>
#include <cmath>
#include <utility>

namespace {

// UTC days since 1899-12-30, as every record's time, and µs since 1970, as a completion's.
constexpr double UnixEpochDays = 25569.0;
constexpr double UsPerDay = 86400.0 * 1e6;

}  // namespace

int32_t TPingData::TimeSinceSent() const
{
  return MilliSecondsBetween(NowUTC(), Sent);
}

int32_t TPingData::TimeSinceReceived() const
{
  if (Received <= 0) return 0;
  return MilliSecondsBetween(NowUTC(), Received);
}

TPingData* TPingDataList::GetPingData(uint32_t id) const
{
  // Records are made one per request, numbered in sequence, so a record's place follows from its
  // number; the search is for lists whose numbers do not run in sequence.
  if (!FItems.empty()) {
    // Unsigned, so it also holds where the numbers wrap: with 40 in front, 42 gives place 2, while
    // the dropped 39 gives 4294967295 and fails the size test.
    const uint32_t place = id - FItems.front()->ID;
    if (place < FItems.size() && FItems[place]->ID == id) return FItems[place].get();
  }
  for (const auto& item : FItems)
    if (item->ID == id) return item.get();
  return nullptr;
}

TPing::TPing() : FPingDataList(std::make_unique<TPingDataList>()), FTimer(std::make_unique<QTimer>())
{
  FTimer->setInterval(1000);
  FTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] { TimerFired(); });
}

// The list (and every record) goes first, then the timer.
TPing::~TPing()
{
  FPingDataList.reset();
  FTimer.reset();
}

int32_t TPing::Interval() const
{
  return FTimer->interval();
}

bool TPing::TimerEnabled() const
{
  return FTimer->isActive();
}

void TPing::SetInterval(int32_t value)
{
  FTimer->setInterval(value);
}

void TPing::SetAutoPing(bool value)
{
  FAutoPing = value;
  if (FActive && FAutoPing)
    FTimer->start();
  else
    FTimer->stop();
}

void TPing::SetMaxStoredPings(int32_t value)
{
  FMaxStoredPings = value;
  TrimList();
}

void TPing::TrimList()
{
  // A negative limit keeps nothing, like a limit of 0.
  while (FPingDataList->Count() > 0 && FPingDataList->Count() > FMaxStoredPings) FPingDataList->DeleteFirst();
}

void TPing::SetActive(bool value)
{
  FActive = value;
  // The first request goes at once; the timer's first one follows a full interval later.
  if (value && FAutoPing) SendPing();
  if (value && FAutoPing)
    FTimer->start();
  else
    FTimer->stop();
}

void TPing::AddPingData()
{
  auto data = std::make_unique<TPingData>();
  data->Status = ps_Sent;
  // The counter is only read here. It has to advance between calls, or two records share a number
  // and GetPingData finds just one of them.
  data->ID = FNextPingID;
  data->Sent = NowUTC();
  FPingDataList->Add(std::move(data));
  TrimList();
}

void TPing::RecordSent(uint32_t id, TDateTime sent, const QString& failure)
{
  auto data = std::make_unique<TPingData>();
  data->Status = ps_Sent;
  data->ID = id;
  data->Sent = sent;
  FPingDataList->Add(std::move(data));
  // The handler reads the record as that of the latest request.
  if (FOnPingSent && !FOnPingSent(id, failure)) FPingDataList->DeleteLast();
  // Trimmed only after the handler has run: with a limit of 0 the new record would otherwise be
  // gone before the handler could read it or DeleteLast remove it.
  TrimList();
}

void TPing::RecordReply(uint32_t id, int32_t rtt)
{
  TProbeCompletion completion;
  completion.Request = id;
  completion.Fate = pf_Reply;
  // Widened before multiplying, as 3000 ms are already 3000000000 ns, too many for 32 bits. -1
  // makes RecordSettled measure the time itself.
  completion.RoundTripNs = rtt < 0 ? -1 : int64_t{rtt} * 1000000;
  RecordSettled(completion);
}

void TPing::RecordFailure(uint32_t id, int32_t status)
{
  TProbeCompletion completion;
  completion.Request = id;
  completion.Fate = status == IP_REQ_TIMED_OUT ? pf_TimedOut : pf_IcmpError;
  completion.Status = status;
  RecordSettled(completion);
}

void TPing::RecordSettled(const TProbeCompletion& given)
{
  const auto id = static_cast<uint32_t>(given.Request);
  TProbeCompletion completion = given;
  // A pinger that knows no send time of its own has it in the request's record.
  if (completion.SentUtcUs == 0)
    if (const TPingData* data = FPingDataList->GetPingData(id))
      completion.SentUtcUs = std::llround((data->Sent - UnixEpochDays) * UsPerDay);
  // A handler may settle further requests before it returns; the outer completion is kept so that
  // Settling() shows it again afterwards.
  const TProbeCompletion* const outer = std::exchange(FSettling, &completion);
  if (completion.Fate == pf_Reply) {
    // A reply whose record has been trimmed or dropped goes unreported, whereas a failure is
    // reported without looking for one.
    if (TPingData* data = FPingDataList->GetPingData(id)) {
      data->Received = NowUTC();
      data->Status = ps_Received;
      if (completion.RoundTripNs >= 0) {
        data->RTT = completion.RoundTripMs();
        data->RTTUs = completion.RoundTripUs();
      } else {
        // Without a measured round trip, the time up to this call stands in, in whole ms: 12 ms
        // give 12000 µs.
        data->RTT = MilliSecondsBetween(data->Received, data->Sent);
        data->RTTUs = int64_t{data->RTT} * 1000;
      }
      if (FOnPingReceived) FOnPingReceived(data);
    }
  } else if (FOnPingFailed) {
    FOnPingFailed(id, completion.Status);
  }
  FSettling = outer;
}

void TPing::TimerFired()
{
  SendPing();
}

// True if a reply is met before minFailedCount overdue requests, going back from the newest.
// Requests still within pingTimeout are passed over, and so is one that ended in an ICMP error
// until it is that old, since a failure leaves its record at ps_Sent.
bool TPing::HostResponding(int32_t minFailedCount, int32_t pingTimeout) const
{
  if (!FActive) return false;
  int32_t failed = 0;
  for (int i = FPingDataList->Count() - 1; i >= 0; --i) {
    const TPingData* data = (*FPingDataList)[i];
    if (data->Status == ps_Received) return true;
    if (data->TimeSinceSent() > pingTimeout) {
      ++failed;
      if (failed >= minFailedCount) return false;
    }
  }
  return false;
}

bool TPing::PingReceivedWithinInterval(int32_t period) const
{
  if (!FActive) return false;
  for (int i = FPingDataList->Count() - 1; i >= 0; --i) {
    const TPingData* data = (*FPingDataList)[i];
    // The most recently sent request with a reply decides, even if an older one was answered
    // later.
    if (data->Status == ps_Received) return data->TimeSinceReceived() <= period;
  }
  return false;
}
