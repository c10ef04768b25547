#pragma once

#include "path/PathBooks.h"

#include <QString>

#include <cstdint>
#include <vector>

class THistoryDb;

// A host's path rounds that began in [SinceMs, UntilMs), in the order they began; each round's
// StartUtcUs is its stored start (whole ms) and Number its place in the range (1, 2, ...).
struct THistoryPathRange {
  QString Host;
  int64_t SinceMs = 0;
  int64_t UntilMs = 0;
  std::vector<TPathRound> Rounds;
};

// A stored route change of a host's path.
struct THistoryRouteChange {
  int64_t TimeMs = 0;
  int Hop = 0;
  QString Before;  // comma-separated, sorted
  QString After;
};

// Whether the history holds a path round of host.
bool PathHostKnown(THistoryDb& db, const QString& host);

// Times as Unix ms; INT64_MIN and INT64_MAX leave a side open. A file from before the path
// tables has no rounds.
THistoryPathRange LoadPathRange(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs);

// The route changes of host in [sinceMs, untilMs), by time.
std::vector<THistoryRouteChange> LoadRouteChanges(THistoryDb& db, const QString& host, int64_t sinceMs,
                                                  int64_t untilMs);

// The rounds of host begun in [sinceMs, untilMs), counted without reading them.
int64_t CountPathRounds(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs);

// The books of the rounds, made the way a live trace makes them.
TPathBooks BooksOfRounds(const std::vector<TPathRound>& rounds);

// Where the path's loss began: the first hop whose loss matches the destination's (within 10
// points), leaving out hops whose routers limit their answers; 0 when the destination lost
// nothing.
int LossBeganAt(const TPathBooks& books);
