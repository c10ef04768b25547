/*
 * Answers queries on the history from two tables, runs and requests. A request row holds a number
 * and a lag, so its send time is rebuilt as started + number * interval + lag. LoadRange narrows
 * each run to a span of request numbers, then tests the exact send time of the rows it reads.
 */
#include "HistoryQuery.h"

#include "HistoryDb.h"
#include "settings/SqlStatement.h"

#include <algorithm>
#include <climits>

namespace {

// Request numbers of a run that can have been sent in [since, until): send time is started +
// number * interval + lag with lag in [minLag, maxLag].
void NumberBounds(int64_t started, int64_t interval, int64_t minLag, int64_t maxLag, int64_t since, int64_t until,
                  int64_t& first, int64_t& last)
{
  first = 0;
  last = INT64_MAX;
  // Division drops the remainder, so the bounds may take in requests just outside the range, which
  // LoadRange filters out. With started 10000, interval 1000, lags 0 to 50 and the range [12000,
  // 15000), first is 1950 / 1000 = 1 and last is 5, though only 2 to 4 can lie inside.
  if (since != INT64_MIN) first = std::max<int64_t>(0, (since - started - maxLag) / interval);
  if (until != INT64_MAX) last = (until - started - minLag) / interval;
}

}  // namespace

std::vector<THistoryHost> LoadHosts(THistoryDb& db)
{
  std::vector<THistoryHost> hosts;
  TSqlStatement query(db.Handle(),
                      "SELECT r.host, min(r.started + q.request * r.interval + q.lag),"
                      " max(r.started + q.request * r.interval + q.lag), count(*)"
                      " FROM runs r JOIN requests q ON q.run = r.id GROUP BY r.host ORDER BY r.host");
  while (query.Step()) hosts.push_back({QString::fromUtf8(query.Blob(0)), query.Int(1), query.Int(2), query.Int(3)});
  return hosts;
}

std::vector<QString> LoadHostNames(THistoryDb& db)
{
  std::vector<QString> hosts;
  TSqlStatement query(db.Handle(),
                      "SELECT DISTINCT r.host FROM runs r"
                      " WHERE EXISTS (SELECT 1 FROM requests q WHERE q.run = r.id) ORDER BY r.host");
  while (query.Step()) hosts.push_back(QString::fromUtf8(query.Blob(0)));
  return hosts;
}

bool HostKnown(THistoryDb& db, const QString& host)
{
  // Asks runs alone, so a run without requests counts here, though LoadHosts and LoadHostNames
  // leave it out.
  TSqlStatement query(db.Handle(), "SELECT 1 FROM runs WHERE host = ?1 LIMIT 1");
  query.BindText(1, host.toUtf8());
  return query.Step();
}

THistoryRange LoadRange(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs)
{
  THistoryRange range;
  range.Host = host;
  range.SinceMs = sinceMs;
  range.UntilMs = untilMs;
  InOneRead(db, [&] {
    TSqlStatement runs(db.Handle(),
                       "SELECT id, address, size, interval, started, minlag, maxlag FROM runs"
                       " WHERE host = ?1 ORDER BY started, id");
    runs.BindText(1, host.toUtf8());
    TSqlStatement requests(db.Handle(),
                           "SELECT request, lag, rtt FROM requests WHERE run = ?1"
                           " AND request BETWEEN ?2 AND ?3 ORDER BY request");
    while (runs.Step()) {
      THistoryRun run{runs.Int(0), QString::fromUtf8(runs.Blob(1)), static_cast<uint16_t>(runs.Int(2)),
                      static_cast<uint32_t>(runs.Int(3)), runs.Int(4)};
      int64_t first, last;
      NumberBounds(run.StartedMs, run.IntervalMs, runs.Int(5), runs.Int(6), sinceMs, untilMs, first, last);
      if (last < first) continue;
      // The place the run takes if a sample of it is kept; a run without one is not added, and the
      // next run gets the same index.
      const auto runIndex = static_cast<uint32_t>(range.Runs.size());
      bool any = false;
      requests.Reset();
      requests.Bind(1, run.Id).Bind(2, first).Bind(3, last);
      while (requests.Step()) {
        const auto number = static_cast<uint32_t>(requests.Int(0));
        const int64_t sent = run.StartedMs + static_cast<int64_t>(number) * run.IntervalMs + requests.Int(1);
        if (sent < sinceMs || sent >= untilMs) continue;
        range.Samples.push_back({sent, static_cast<int32_t>(requests.Int(2)), number, runIndex});
        any = true;
      }
      if (any) range.Runs.push_back(run);
    }
  });
  // Requests with equal send times stay in the order read: by run start, run id, then request
  // number.
  std::stable_sort(range.Samples.begin(), range.Samples.end(),
                   [](const THistorySample& a, const THistorySample& b) { return a.SentMs < b.SentMs; });
  return range;
}
