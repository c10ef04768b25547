/*
 * Reads a host's stored path rounds and route changes for a time range and works out where loss
 * began. The loaders run their queries inside InOneRead and come back empty when the path tables
 * are not there. Rounds from LoadPathRange can go to BooksOfRounds, and LossBeganAt judges the
 * books that come out.
 */
#include "HistoryPathQuery.h"

#include "HistoryDb.h"
#include "HistoryPathCodec.h"
#include "HistoryPathRows.h"
#include "settings/SqlStatement.h"

#include <algorithm>
#include <climits>
#include <map>

// Asks path_runs alone, since a run gets its row only when a first round or change of it is
// written.
bool PathHostKnown(THistoryDb& db, const QString& host)
{
  if (!HasPathTables(db)) return false;
  TSqlStatement query(db.Handle(), "SELECT 1 FROM path_runs WHERE host = ?1 LIMIT 1");
  query.BindText(1, host.toUtf8());
  return query.Step();
}

THistoryPathRange LoadPathRange(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs)
{
  THistoryPathRange range;
  range.Host = host;
  range.SinceMs = sinceMs;
  range.UntilMs = untilMs;
  InOneRead(db, [&] {
    if (!HasPathTables(db)) return;
    // The host's addresses are read once up front, so that decoding a round needs no query of its
    // own.
    std::map<int64_t, QString> addresses;
    {
      TSqlStatement query(db.Handle(), "SELECT id, address FROM path_addresses WHERE host = ?1");
      query.BindText(1, host.toUtf8());
      while (query.Step()) addresses[query.Int(0)] = QString::fromUtf8(query.Blob(1));
    }
    const auto addressOf = [&](int64_t index) {
      const auto found = addresses.find(index);
      return found == addresses.end() ? QString() : found->second;
    };
    // Only the upper bound applies to runs: one started before sinceMs may have gone on into the
    // range, so the lower bound is left to its rounds.
    TSqlStatement runs(db.Handle(), "SELECT id FROM path_runs WHERE host = ?1 AND started < ?2 ORDER BY started, id");
    runs.BindText(1, host.toUtf8()).Bind(2, untilMs);
    TSqlStatement rounds(db.Handle(),
                         "SELECT started, hops FROM path_rounds WHERE run = ?1 AND started >= ?2 AND started < ?3"
                         " ORDER BY started");
    while (runs.Step()) {
      rounds.Reset();
      rounds.Bind(1, runs.Int(0)).Bind(2, sinceMs).Bind(3, untilMs);
      while (rounds.Step()) {
        TPathRound round;
        round.StartUtcUs = rounds.Int(0) * 1000;
        // A round that cannot be read (written by a later version, or damaged) is left out.
        if (!HistoryPathCodec::Decode(rounds.Blob(1), addressOf, round.Hops) || round.Hops.empty()) continue;
        // The destination's reply or an unreachable report ends a round; anything else at its last
        // hop means it was cut short.
        round.Reached = round.Hops.back().Fate == TPathFate::pf_Reply;
        round.Ended = round.Reached || round.Hops.back().Fate == TPathFate::pf_Unreachable;
        range.Rounds.push_back(std::move(round));
      }
    }
  });
  // Traces side by side (a window's and the service's) interleave by time.
  std::stable_sort(range.Rounds.begin(), range.Rounds.end(),
                   [](const TPathRound& a, const TPathRound& b) { return a.StartUtcUs < b.StartUtcUs; });
  // Numbers are given after the sort because rounds were collected run by run: with rounds at 1000
  // and 3000 in one run and 2000 in another, the last gets number 2.
  for (size_t i = 0; i < range.Rounds.size(); ++i) range.Rounds[i].Number = i + 1;
  return range;
}

std::vector<THistoryRouteChange> LoadRouteChanges(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs)
{
  std::vector<THistoryRouteChange> changes;
  InOneRead(db, [&] {
    if (!HasPathTables(db)) return;
    // A change row names only its run, so the host comes from the join.
    TSqlStatement query(db.Handle(),
                        "SELECT c.time, c.hop, c.before, c.after FROM path_changes c JOIN path_runs r ON r.id = c.run"
                        " WHERE r.host = ?1 AND c.time >= ?2 AND c.time < ?3 ORDER BY c.time, c.hop");
    query.BindText(1, host.toUtf8()).Bind(2, sinceMs).Bind(3, untilMs);
    while (query.Step())
      changes.push_back({query.Int(0), static_cast<int>(query.Int(1)), QString::fromUtf8(query.Blob(2)),
                         QString::fromUtf8(query.Blob(3))});
  });
  return changes;
}

TPathBooks BooksOfRounds(const std::vector<TPathRound>& rounds)
{
  TPathBooks books;
  for (const TPathRound& round : rounds) books.AddRound(round);
  return books;
}

// Uses the same time bounds as LoadPathRange but does not decode, so rounds that LoadPathRange
// leaves out as unreadable or empty are counted here.
int64_t CountPathRounds(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs)
{
  int64_t count = 0;
  InOneRead(db, [&] {
    if (!HasPathTables(db)) return;
    TSqlStatement query(db.Handle(),
                        "SELECT count(*) FROM path_runs r JOIN path_rounds q ON q.run = r.id"
                        " WHERE r.host = ?1 AND r.started < ?3 AND q.started >= ?2 AND q.started < ?3");
    query.BindText(1, host.toUtf8()).Bind(2, sinceMs).Bind(3, untilMs);
    if (query.Step()) count = query.Int(0);
  });
  return count;
}

// With 40% lost at the destination, a hop losing 32% matches (at least 30) and one losing 5% does
// not; the nearest match wins.
int LossBeganAt(const TPathBooks& books)
{
  // An outage's stretch holds few rounds, too few for a test of significance: a hop whose loss
  // comes within this many points of the destination's has the same loss.
  constexpr double LossMatchPoints = 10;
  const int last = books.HopCount();
  if (last == 0 || books.Hop(last).Lost() == 0) return 0;
  const THopBooks& destination = books.Hop(last);
  for (int hop = 1; hop < last; ++hop) {
    const THopBooks& h = books.Hop(hop);
    // The test for no loss is needed by itself: at 8% destination loss the limit is -2, which a
    // hop without any loss would meet too.
    if (h.Lost() == 0 || h.RateLimited()) continue;
    if (h.LossPercent() >= destination.LossPercent() - LossMatchPoints) return hop;
  }
  // No earlier hop matches, so the loss is put at the destination itself.
  return last;
}
