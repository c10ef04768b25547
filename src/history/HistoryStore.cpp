#include "HistoryStore.h"

#include "HistorySettings.h"
#include "HistoryTime.h"
#include "monitor/Monitor.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <climits>

THistoryStore::THistoryStore(QObject* parent) : THistoryStore(HistoryDbPath(), HistoryDays(), parent) {}

THistoryStore::THistoryStore(const QString& path, int32_t days, QObject* parent, THistoryWriter::TOptions options)
    : QObject(parent), FWriter(std::make_unique<THistoryWriter>(path, days, options))
{
  // The writer's thread tells of a failure; the message reaches the views on this thread.
  // A queued call on this object is dropped if the object goes first.
  const auto tell = [this](const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
          FFailureMessage = message;
          emit Failed(message);
        },
        Qt::QueuedConnection);
  };
  FWriter->OnFailed = tell;
  FWriter->OnNotice = tell;
  FWriter->Start();
}

THistoryStore::~THistoryStore()
{
  // The writer writes what is queued, then its thread ends.
  FWriter.reset();
}

THistoryStore* THistoryStore::Shared()
{
  static QPointer<THistoryStore> shared;
  if (!shared && QCoreApplication::instance()) shared = new THistoryStore(QCoreApplication::instance());
  return shared;
}

void THistoryStore::Watch(TMonitor& monitor)
{
  if (!FWriter->Enabled() || FWatched.contains(&monitor)) return;
  TMonitor* m = &monitor;
  FWatched[m];
  connect(m, &TMonitor::RunStarted, this, [this, m] { RunStarted(m); });
  connect(m, &TMonitor::ProbeSettled, this,
          [this, m](const TProbeCompletion& completion) { RequestSettled(m, completion); });
  connect(m, &QObject::destroyed, this, [this, m] { FWatched.erase(m); });
}

void THistoryStore::RunStarted(TMonitor* monitor)
{
  TWatched& watched = FWatched[monitor];
  watched.RunKey = FWriter->NewRunKey();
  watched.Described = false;
}

void THistoryStore::RequestSettled(TMonitor* monitor, const TProbeCompletion& completion)
{
  TWatched& watched = FWatched[monitor];
  // A run that began before the watch is not recorded.
  if (watched.RunKey == 0 || FWriter->Failed()) return;
  const auto number = static_cast<uint32_t>(completion.Request);
  // The settled request carries the time it went out, in the pinger's own reckoning.
  const int64_t sentMs = UnixMsFromDateTime(DateTimeFromUnixUs(completion.SentUtcUs));
  if (!watched.Described) {
    // Described by its first settled request: the run began that many intervals before it.
    THistoryRunInfo run;
    run.Key = watched.RunKey;
    run.Host = monitor->Host();
    run.Address = monitor->Address();
    run.Size = monitor->Size();
    run.IntervalMs = monitor->Interval() > 0 ? monitor->Interval() : 1000;
    run.StartedMs = sentMs - static_cast<int64_t>(number) * run.IntervalMs;
    FWriter->AddRun(run);
    watched.Described = true;
  }
  THistoryRow row;
  row.RunKey = watched.RunKey;
  row.Request = number;
  row.SentMs = sentMs;
  // A reply keeps its round trip to the µs, as the kernel measured it.
  row.Rtt = completion.Fate == pf_Reply
                ? static_cast<int32_t>(std::clamp<int64_t>(completion.RoundTripUs(), 0, INT32_MAX))
                : LostRtt(completion.Status);
  FWriter->Add(row);
}
