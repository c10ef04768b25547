#pragma once

#include "path/PathBooks.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

struct sqlite3;
class THistoryDb;

// The tables of the path traces, added by the schema's version 2. A trace is a run (host,
// destination, interval, and the alert that asked for it, if one did); each settled round is one
// row whose hops are packed by HistoryPathCodec, the answering addresses numbered per host in
// path_addresses; route changes have a table of their own. Times are Unix ms.
extern const char* const PathTablesSql;

// Whether the file has the path tables (a file from an older version may not).
bool HasPathTables(THistoryDb& db);

// Deletes the path rounds begun and the route changes made before cutoffMs, and the traces left
// without any (INT64_MAX: everything, the address numbers too). Inside the caller's transaction.
void PrunePathHistory(THistoryDb& db, int64_t cutoffMs);

// A path trace as the history keeps it; Key is the writer's own number for it until it has a row.
struct THistoryPathRun {
  uint64_t Key = 0;
  QString Host;
  QString Destination;
  uint32_t IntervalMs = 0;
  int64_t StartedMs = 0;
  QString Alert;  // what an alert that started the trace says of itself; empty for a trace asked for
};

struct THistoryPathRound {
  uint64_t RunKey = 0;
  int64_t StartedMs = 0;
  std::vector<TPathHopResult> Hops;
};

struct THistoryPathChange {
  uint64_t RunKey = 0;
  TRouteChange Change;
};

// What the writer has queued of path traces; written in the same transaction as the requests.
struct THistoryPathBatch {
  std::deque<THistoryPathRun> Runs;
  std::deque<THistoryPathRound> Rounds;
  std::deque<THistoryPathChange> Changes;

  bool Empty() const { return Runs.empty() && Rounds.empty() && Changes.empty(); }
  // Rounds and changes: the items a Flush waits for.
  uint64_t Items() const { return Rounds.size() + Changes.size(); }
  // Puts a batch that could not be written in front of what came since.
  void Prepend(const THistoryPathBatch& earlier);
  void Clear() { *this = {}; }
};

// The writer thread's part of the path traces: the rows of runs made so far and the numbers of
// the addresses, so that a round costs one insert. Writes inside the caller's transaction; what a
// batch added is kept only once Committed is called.
class THistoryPathRowWriter {
public:
  void Write(sqlite3* db, const THistoryPathBatch& batch);
  void Committed();
  // A new file: no row or number made so far is in it.
  void Forget();

private:
  int64_t RunId(sqlite3* db, uint64_t key, int64_t firstMs);
  int64_t AddressIndex(sqlite3* db, const QString& host, const QString& address);

  std::unordered_map<uint64_t, THistoryPathRun> FRunInfos;
  std::unordered_map<uint64_t, int64_t> FRunIds, FNewRunIds;  // run key -> path_runs.id
  std::map<std::pair<QString, QString>, int64_t> FAddresses, FNewAddresses;
};
