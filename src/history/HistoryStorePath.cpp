/*
 * Feeds a path trace into the history: one run key is drawn per watched trace, and the signal
 * handlers capture it, so each round and route change is queued under that run.
 */
#include "HistoryStore.h"

#include "path/PathTarget.h"

void THistoryStore::WatchPath(TPathTarget& target, const QString& host, const QString& alert)
{
  if (!FWriter->Enabled() || FWatchedPaths.contains(&target)) return;
  TPathTarget* t = &target;
  const uint64_t key = FWriter->NewRunKey();
  FWatchedPaths[t] = key;
  // The run's row is made with its first round, which gives its start.
  FWriter->AddPathRun({key, host, target.Destination(), target.Interval(), 0, alert});
  connect(t, &TPathTarget::RoundSettled, this, [this, t, key] {
    const TPathRound& round = t->Books().LastSettled();
    FWriter->AddPathRound({key, round.StartUtcUs / 1000, round.Hops});
  });
  connect(t, &TPathTarget::RouteChanged, this, [this, key](const TRouteChange& change) {
    FWriter->AddPathChange({key, change});
  });
  // The pointer serves only as a map key here; erasing it lets a later trace at the same address
  // be watched.
  connect(t, &QObject::destroyed, this, [this, t] { FWatchedPaths.erase(t); });
}

void THistoryStore::WatchPathShared(TPathTarget& target, const QString& host, const QString& alert)
{
  if (THistoryStore* history = Shared()) history->WatchPath(target, host, alert);
}
