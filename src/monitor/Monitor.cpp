#include "Monitor.h"

#include "RunSettings.h"
#include "SchedulerReplies.h"
#include "SendScheduler.h"
#include "SendTimer.h"
#include "echo/AsyncHostLookup.h"
#include "echo/IcmpDllPing.h"
#include "support/ClockNs.h"
#include "support/Logging.h"
#include "support/Rounding.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace {

int64_t NowUtcUs()
{
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TMonitor::TMonitor(TPingFactory pingFactory, QObject* parent)
    : QObject(parent), FPingFactory(std::move(pingFactory)), FTimer(new TSendTimer(this))
{
  if (!FPingFactory) FPingFactory = [] { return std::make_unique<TIcmpDllPing>(); };
  FTimer->SetInterval(1000);
  connect(FTimer, &TSendTimer::Timeout, this, &TMonitor::Tick);
}

// The pinger goes with the monitor; requests still in flight no longer reach it. The send tick
// stops first, so that the scheduler's thread no longer calls the pinger.
TMonitor::~TMonitor()
{
  FTimer->SetEnabled(false);
}

void TMonitor::MarkRunStart()
{
  TellRequestsSentBeforeStop();
  FHistory.MarkRunStart();
  emit RunMarked();
}

bool TMonitor::Open(const QString& host, uint16_t size, uint32_t intervalMs, QString& error)
{
  error.clear();
  MakePinger(host, size, intervalMs);
  return StartPinger(error);
}

void TMonitor::MakePinger(const QString& host, uint16_t size, uint32_t intervalMs)
{
  FLookup.reset();
  // A new run replaces the pinger: the old run ends first, and is told everything it sent.
  Stop();
  TellRequestsSentBeforeStop();
  FSize = size;
  FTimer->SetInterval(intervalMs);
  FNoReplyThreshold = NoReplyThresholdFor(intervalMs);

  RetirePinger();
  FPing = FPingFactory();
  FPing->SetOnPingReceived([this](TPingData* pingData) { PingReceived(pingData); });
  FPing->SetOnPingFailed([this](uint32_t id, int32_t status) { PingFailed(id, status); });
  FPing->SetOnPingSent([this](uint32_t id, const QString& failure) { return RequestWentOut(id, failure); });
  FOffThread = FPing->SendsOffMainThread();
  // The thread that sends also reads the replies.
  if (FOffThread) ReadEchoRepliesOnSchedulerThread(TSendScheduler::Process());
  FNotesAfterStop = 0;
  FNextNoted = FPing->NextPingID();
  TPing* ping = FPing.get();
  FTimer->SetSendOnSchedulerThread(FOffThread ? std::function<void()>([ping] { ping->SendPingOffMainThread(); })
                                              : std::function<void()>());
  FPing->HostName = host;
  FPing->SetPingSize(size);
  FHost = host;
}

bool TMonitor::StartPinger(QString& error)
{
  // The no-reply rule counts from the start until the first reply.
  FHistory.LastPacketReceived = Now();

  if (FPing->Start()) return true;
  error = FPing->StartError();
  return false;
}

void TMonitor::Begin()
{
  Restart();
  if (FOffThread) {
    BeginAt(MonotonicNs());
    return;
  }
  // Running before the first send, so that a view that stops the run from one of that send's
  // events stops it for good.
  FRunning = true;
  SendNext();
  if (FRunning) FTimer->SetEnabled(true);
}

void TMonitor::BeginAt(int64_t firstSendNs)
{
  Restart();
  FRunning = true;
  FFirstSendDue = true;
  FTimer->EnableAt(firstSendNs);
}

void TMonitor::Restart()
{
  FNotesAfterStop = 0;
  FHistory.ResetStatistics();
  FFirstSendDue = false;
  FLatestSettledLost = false;
  FNoteShown = false;
  FInOutage = false;
  FLastAnswered = -1;
  FSendFailures = 0;
  FJitter = 0;
  FPreviousRTTUs = -1;
  emit RunStarted();
  emit StatisticsChanged();
}

bool TMonitor::Start(const QString& host, uint16_t size, uint32_t intervalMs, QString& error, int64_t firstSendNs)
{
  MarkRunStart();
  if (!Open(host, size, intervalMs, error)) return false;
  if (firstSendNs > 0)
    BeginAt(firstSendNs);
  else
    Begin();
  return true;
}

void TMonitor::StartLookingUp(const QString& host, uint16_t size, uint32_t intervalMs,
                              std::function<int64_t()> firstSend)
{
  MarkRunStart();
  MakePinger(host, size, intervalMs);
  if (!FPing->LooksUpNames() || TAsyncHostLookup::IsAddress(host)) {
    FinishStart(host, firstSend);
    return;
  }
  FLookup = std::make_unique<TAsyncHostLookup>(host, [this, firstSend](const QString& address) {
    FLookup.reset();
    // The pinger's own words for a name that does not resolve.
    if (address.isEmpty())
      emit StartFailed(QStringLiteral("Cannot convert host address"));
    else
      FinishStart(address, firstSend);
  });
}

void TMonitor::FinishStart(const QString& address, const std::function<int64_t()>& firstSend)
{
  // The pinger goes to the address found; the run keeps the host's name.
  FPing->HostName = address;
  QString error;
  bool started = false;
  try {
    started = StartPinger(error);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!started) {
    emit StartFailed(error);
    return;
  }
  int64_t first = firstSend ? firstSend() : 0;
  if (first <= 0) {
    Begin();
    return;
  }
  // A place already past (the lookup took longer) moves on by whole intervals, keeping its beat.
  const int64_t now = MonotonicNs();
  const int64_t intervalNs = std::max<int64_t>(1, Interval()) * 1000000;
  if (first < now) first += (now - first + intervalNs - 1) / intervalNs * intervalNs;
  BeginAt(first);
}

void TMonitor::Stop(std::chrono::milliseconds pause)
{
  // A start waiting for its name lookup is called off.
  FLookup.reset();
  if (!FRunning) return;
  FRunning = false;
  emit Stopped();
  FTimer->SetEnabled(false);
  // The scheduler sends nothing more for this run (a send under way has finished); the requests it
  // sent before are still to be heard of, and belong to this run.
  FNotesAfterStop = FOffThread ? FPing->NextPingID() - FNextNoted : 0;
  if (pause.count() > 0) QThread::msleep(static_cast<unsigned long>(pause.count()));
  FPing->Stop();
  FInOutage = false;
}

// The old pinger may be the one telling of a request right now (a view that restarts the run from
// one of its events, or from a nested event loop): it tells nothing more, and goes once the
// current event is over rather than from under its own call.
void TMonitor::RetirePinger()
{
  if (!FPing) return;
  FPing->SetOnPingReceived({});
  FPing->SetOnPingFailed({});
  FPing->SetOnPingSent({});
  QMetaObject::invokeMethod(
      this, [retired = std::shared_ptr<TPing>(std::move(FPing))] {}, Qt::QueuedConnection);
}

void TMonitor::TellRequestsSentBeforeStop()
{
  if (FRunning || FNotesAfterStop == 0 || !FPing) return;
  FPing->DeliverWaiting();
}

QString TMonitor::Address() const
{
  return FPing ? FPing->AddressText() : QString();
}

uint32_t TMonitor::Interval() const
{
  return FTimer->Interval();
}

uint32_t TMonitor::NextNumber() const
{
  if (FOffThread) return FNextNoted;
  return FPing ? FPing->NextPingID() : 0;
}

int64_t TMonitor::NextSendNs() const
{
  return FTimer->NextDeadlineNs();
}

void TMonitor::Tick()
{
  if (!FRunning) return;
  if (!std::exchange(FFirstSendDue, false)) {
    FHistory.MoveArray();
    emit Shifted();
  }
  SendNext();
  emit SendHandled();
}

bool TMonitor::RequestWentOut(uint32_t number, const QString& failure)
{
  if (!FRunning) {
    // Sent before the run stopped: it counts for that run. Anything else belongs to no run.
    if (FNotesAfterStop == 0) return false;
    --FNotesAfterStop;
  }
  FNextNoted = number + 1;
  const bool first = std::exchange(FFirstSendDue, false);
  if (!first) {
    FHistory.MoveArray();
    emit Shifted();
  }
  NoteSent(number, failure);
  if (!first) emit SendHandled();
  return true;
}

void TMonitor::SendNext()
{
  // The pinger numbers the requests; every other count of them reads its number.
  const uint32_t number = FPing->NextPingID();
  QString failure;
  try {
    const bool sent = FPing->SendPing();
    failure = FPing->SendError();
    if (!sent && failure.isEmpty()) failure = QStringLiteral("The request was not sent.");
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  NoteSent(number, failure);
}

void TMonitor::NoteSent(uint32_t number, const QString& failure)
{
  if (!failure.isEmpty()) {
    // Logged once per run, counted always: at a short interval a lasting cause would flood the log.
    if (FSendFailures++ == 0) {
      const QString line = QStringLiteral("%1: request %2 failed: %3").arg(FHost).arg(number).arg(failure);
      WriteLog(line, log_Error, true);
      qWarning("%s", qUtf8Printable(line));
    }
    emit SendFailed(number, failure);
    FLatestSettledLost = true;
    emit RequestSettled(number, false, 0, -1);
    TProbeCompletion unsent;
    unsent.Request = number;
    unsent.Status = -1;
    unsent.SentUtcUs = NowUtcUs();
    emit ProbeSettled(unsent);
  }

  const int64_t secondsSince = RoundHalfEven((static_cast<long double>(Now()) - FHistory.LastPacketReceived) *
                                             86400.0L);
  FNoteShown = secondsSince >= FNoReplyThreshold;
  if (FNoteShown && !FInOutage && FRunning) {
    FInOutage = true;
    emit OutageBegan(FHistory.LastPacketReceived);
  }
  emit RequestSent(number);
}

void TMonitor::PingReceived(TPingData* pingData)
{
  const TDateTime lastBefore = FHistory.LastPacketReceived;
  const int32_t slot = FHistory.PingReceived(*pingData);
  // The requests between the last one answered and this one went unanswered.
  const int64_t lost = std::max<int64_t>(0, static_cast<int64_t>(pingData->ID) - FLastAnswered - 1);
  FLastAnswered = std::max<int64_t>(FLastAnswered, pingData->ID);
  if (FPreviousRTTUs >= 0)
    FJitter += (static_cast<double>(std::abs(pingData->RTTUs - FPreviousRTTUs)) / 1000.0 - FJitter) / 16.0;
  FPreviousRTTUs = pingData->RTTUs;
  emit ReplyReceived(*pingData, slot);
  FLatestSettledLost = false;
  emit RequestSettled(pingData->ID, true, pingData->RTT, 0);
  emit ProbeSettled(Settling(pingData->ID, pingData->RTTUs));
  if (slot > 0) emit StatisticsChanged();
  // Only a reply that the history took moves the last reply the no-reply note names.
  if (FRunning && FInOutage && slot > 0) {
    FInOutage = false;
    emit OutageEnded(static_cast<double>(Now() - lastBefore) * SecsPerDay, lost);
  }
}

void TMonitor::PingFailed(uint32_t id, int32_t status)
{
  FLatestSettledLost = true;
  emit RequestSettled(id, false, 0, status);
  TProbeCompletion completion = Settling(id, -1);
  completion.Status = status;
  emit ProbeSettled(completion);
}

TProbeCompletion TMonitor::Settling(uint32_t id, int64_t rttUs) const
{
  TProbeCompletion completion;
  if (const TProbeCompletion* settling = FPing->Settling()) {
    completion = *settling;
  } else {
    completion.Request = id;
    completion.Fate = rttUs >= 0 ? pf_Reply : pf_TimedOut;
  }
  // A reply that came without a time of its own is timed as the pinger timed it.
  if (rttUs >= 0 && completion.RoundTripNs < 0) completion.RoundTripNs = rttUs * 1000;
  // A request whose send time is known nowhere counts from now, as one that could not be sent.
  if (completion.SentUtcUs == 0) completion.SentUtcUs = NowUtcUs();
  return completion;
}
