#pragma once

#include "PingHistory.h"
#include "echo/Ping.h"
#include "support/DateTime.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TAsyncHostLookup;
class TSendTimer;

// One host's run: its pinger (with its own destination, resolved when the run starts), packet
// size and interval, its send schedule on absolute deadlines, the numbering of its requests, the
// 180-slot history with the run's statistics, and the no-reply rule with the outages it marks.
// Views subscribe to its events and read its state; it never knows what views it has and shows
// nothing itself: errors are values and events. Any number of monitors run side by side; a reply
// reaches only the monitor whose request it answers. Main thread only.
//
// A pinger that can send off the main thread (the echo pinger) sends from the process's send
// scheduler, on its thread: the request's number is taken there, and the monitor hears of each
// request on the main thread afterwards, in order and before its reply, and only then shifts the
// history, judges the no-reply rule and tells its views. Views thus see the same events as when
// the main thread sends, only later while the main thread is busy, and a busy main thread never
// holds a send back. Other pingers (tests' fakes) are ticked on the main thread by the same
// scheduler.
class TMonitor : public QObject {
  Q_OBJECT
public:
  // Makes the pinger of a run; tests put a fake one in its place.
  using TPingFactory = std::function<std::unique_ptr<TPing>()>;

  explicit TMonitor(TPingFactory pingFactory = {}, QObject* parent = nullptr);
  ~TMonitor() override;

  // A run starts in three steps, so that a view can do its own part between them (the main
  // window stores its recent hosts between Open and Begin); Start takes all three.
  //
  // The run-start mark in the history, made whether or not the run then begins.
  void MarkRunStart();
  // Takes the run's settings, makes its pinger and resolves the host. False when the run cannot
  // begin, with the reason in error (empty when there is nothing to tell). What the pinger's
  // start throws goes on to the caller.
  bool Open(const QString& host, uint16_t size, uint32_t intervalMs, QString& error);
  // Restarts the statistics, sends the first request at once (from the scheduler's thread, for a
  // pinger that sends there) and starts the send tick.
  void Begin();
  // The same, with the first request sent at firstSendNs (CLOCK_MONOTONIC ns) by the send tick
  // itself, so that runs side by side can keep their sends apart.
  void BeginAt(int64_t firstSendNs);
  // All three steps; the first request goes out at once, or at firstSendNs when given.
  bool Start(const QString& host, uint16_t size, uint32_t intervalMs, QString& error, int64_t firstSendNs = 0);
  // Start without waiting for a name server: when the pinger looks names up and host is not an
  // address, the name is looked up on a thread of its own and the run begins once it is found
  // (RunStarted), or StartFailed tells why it cannot. Either may come before this returns.
  // firstSend, when given, is asked for the first send's time as the run begins; a time already
  // past then takes the next place on its beat.
  void StartLookingUp(const QString& host, uint16_t size, uint32_t intervalMs, std::function<int64_t()> firstSend = {});
  // Whether a start waits for its name lookup.
  bool LookingUp() const { return FLookup != nullptr; }
  // Ends the run: the send tick stops, then after `pause` (spent on this thread; replies read
  // meanwhile still count for this run) the pinger stops. Replies still in flight are recorded
  // when they arrive, and a request the scheduler's thread sent before the stop is still told
  // (RequestSent after Stopped) when its note arrives.
  void Stop(std::chrono::milliseconds pause = {});
  // After a stop, tells at once what the scheduler's thread sent before it and the main thread
  // has yet to hear of, with the replies already read, instead of when the notes arrive: a caller
  // about to drop the monitor calls it; a new run (MarkRunStart, Open, Start) does it first.
  void TellRequestsSentBeforeStop();

  bool Running() const { return FRunning; }
  const QString& Host() const { return FHost; }
  // The run's destination as text ("192.0.2.1", "2001:db8::1"); empty when the pinger has none.
  QString Address() const;
  uint16_t Size() const { return FSize; }
  uint32_t Interval() const;
  // Seconds without a reply after which the no-reply note stands.
  int32_t NoReplyThreshold() const { return FNoReplyThreshold; }
  // The number the next request will get, after the requests this thread has heard of; the first
  // request of a run is 0.
  uint32_t NextNumber() const;
  // When the next request is due (CLOCK_MONOTONIC ns), 0 when none is scheduled.
  int64_t NextSendNs() const;
  // Whether the pinger sends from the scheduler's thread.
  bool SendsOffMainThread() const { return FOffThread; }
  // Whether the no-reply note stood at the latest send, and the last reply (local time) it names.
  bool NoReplyNoteShown() const { return FNoteShown; }
  TDateTime LastReplyTime() const { return FHistory.LastPacketReceived; }
  // Whether the request settled last (reply, time-out or error report) went without a reply.
  bool LatestSettledLost() const { return FLatestSettledLost; }
  // Requests of this run that could not be sent.
  uint32_t SendFailures() const { return FSendFailures; }
  // The interarrival jitter of this run's replies in ms (from their µs), estimated as RTP does
  // (J += (|D| - J) / 16, D the difference of two successive replies' round-trip times, in the
  // order they arrive); 0 before the second reply.
  double Jitter() const { return FJitter; }
  const TPingHistory& History() const { return FHistory; }
  TSendTimer* Timer() const { return FTimer; }
  // The run's pinger; null before the first Open.
  TPing* Ping() const { return FPing.get(); }

signals:
  // The history took the run-start mark.
  void RunMarked();
  // The statistics were restarted for a run of Host() that is about to send its first request.
  void RunStarted();
  // The send tick moved the history one slot, just before it sends.
  void Shifted();
  // Request `number` went out (or failed to; SendFailed came first then).
  void RequestSent(uint32_t number);
  // A send tick has been handled: the history shifted and the request told (not after the
  // first request of a run).
  void SendHandled();
  // A reply, with the history slot it went into (0 when the history ignored it).
  void ReplyReceived(const TPingData& reply, int32_t slot);
  // Request `number` settled: replied with rttMs, or lost (time-out, ICMP error report, or not
  // sent at all; status says which).
  void RequestSettled(uint32_t number, bool replied, int32_t rttMs, int32_t status);
  // The same moment with all that the kernel said of the request: its round trip to the µs, who
  // answered, when it left. Request is the number; a request that could not be sent has fate
  // pf_NotSent and status -1.
  void ProbeSettled(const TProbeCompletion& completion);
  // The statistics changed: an accepted reply or a restart.
  void StatisticsChanged();
  // The no-reply note began to stand; `since` is the last reply (local time) it names.
  void OutageBegan(TDateTime since);
  // The first reply after an outage: how long it lasted (seconds since its last reply) and how
  // many requests went unanswered between the last answered one and this one.
  void OutageEnded(double seconds, int64_t lost);
  // A request could not be sent; message says why.
  void SendFailed(uint32_t number, const QString& message);
  // The run ended (Stop); sent before the tick stops.
  void Stopped();
  // A start (StartLookingUp) failed: why, empty when there is nothing to tell.
  void StartFailed(const QString& error);

private:
  void Tick();
  void Restart();
  // Open's steps: the run's settings and a new pinger for host; then the pinger's start.
  void RetirePinger();
  void MakePinger(const QString& host, uint16_t size, uint32_t intervalMs);
  bool StartPinger(QString& error);
  // After the lookup: starts the pinger with address in place of the name, and the run.
  void FinishStart(const QString& address, const std::function<int64_t()>& firstSend);
  void SendNext();
  // What follows a send on this thread: the failure (empty when it went out), the no-reply rule,
  // RequestSent.
  void NoteSent(uint32_t number, const QString& failure);
  // The pinger tells of a request sent from the scheduler's thread; false when the run it was
  // sent for has ended.
  bool RequestWentOut(uint32_t number, const QString& failure);
  void PingReceived(TPingData* pingData);
  void PingFailed(uint32_t id, int32_t status);
  // The completion the pinger is settling, or one made of the figures it gave.
  TProbeCompletion Settling(uint32_t id, int64_t rttUs) const;

  TPingFactory FPingFactory;
  std::unique_ptr<TAsyncHostLookup> FLookup;  // while a start waits for its name
  std::unique_ptr<TPing> FPing;
  TSendTimer* FTimer = nullptr;
  TPingHistory FHistory;
  QString FHost;
  uint16_t FSize = 64;
  int32_t FNoReplyThreshold = 0;
  bool FRunning = false;
  bool FOffThread = false;     // the pinger sends from the scheduler's thread
  uint32_t FNextNoted = 0;     // there: the number after the last request heard of
  bool FFirstSendDue = false;  // the next tick sends the run's first request, without a shift
  bool FNoteShown = false;
  bool FLatestSettledLost = false;
  bool FInOutage = false;
  int64_t FLastAnswered = -1;  // highest request number answered in this run; -1: none yet
  uint32_t FSendFailures = 0;
  uint32_t FNotesAfterStop = 0;  // requests sent before Stop whose notes had not arrived then
  double FJitter = 0;
  int64_t FPreviousRTTUs = -1;  // of the run's latest reply; -1 before the first

  friend class TMonitorProbe;
};
