#include "HistoryPrune.h"

#include "HistoryDb.h"
#include "HistoryPathRows.h"
#include "settings/SqlStatement.h"

#include <sqlite3.h>

#include <climits>
#include <vector>

int64_t PruneHistory(THistoryDb& db, int64_t cutoffMs)
{
  sqlite3* h = db.Handle();
  THistoryTransaction transaction(db);
  int64_t deleted = 0;
  if (cutoffMs == INT64_MAX) {
    db.Exec("DELETE FROM requests");
    deleted = sqlite3_changes64(h);
    db.Exec("DELETE FROM runs");
    PrunePathHistory(db, cutoffMs);
    transaction.Commit();
    return deleted;
  }
  struct TRun {
    int64_t Id, Started, Interval, MinLag;
  };
  std::vector<TRun> runs;
  {
    // Only a run whose earliest possible send lies before the cutoff can hold old requests.
    TSqlStatement old(h, "SELECT id, started, interval, minlag FROM runs WHERE started + minlag < ?1");
    old.Bind(1, cutoffMs);
    while (old.Step()) runs.push_back({old.Int(0), old.Int(1), old.Int(2), old.Int(3)});
  }
  TSqlStatement deleteRequests(h,
                               "DELETE FROM requests WHERE run = ?1 AND request <= ?2"
                               " AND ?3 + request * ?4 + lag < ?5");
  TSqlStatement deleteRun(h, "DELETE FROM runs WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM requests WHERE run = ?1)");
  for (const TRun& run : runs) {
    // The highest number a request sent before the cutoff can have, so that the search stays
    // within the old part of the run's key range.
    const int64_t lastNumber = (cutoffMs - run.Started - run.MinLag) / run.Interval;
    deleteRequests.Reset();
    deleteRequests.Bind(1, run.Id).Bind(2, lastNumber).Bind(3, run.Started).Bind(4, run.Interval).Bind(5, cutoffMs);
    deleteRequests.Run();
    deleted += sqlite3_changes64(h);
    deleteRun.Reset();
    deleteRun.Bind(1, run.Id);
    deleteRun.Run();
  }
  PrunePathHistory(db, cutoffMs);
  transaction.Commit();
  return deleted;
}
