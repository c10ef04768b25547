/*
 * Holds the schema of the path tables, prunes them and writes queued batches into them. Write
 * turns run keys into path_runs rows and addresses into per-host numbers, looking first in its
 * maps and then going to the database. What a batch adds stays in the FNew maps until Committed
 * merges them, so the caller must call Committed after its commit and before the next Write, which
 * drops them. Forget is for a change of file.
 */
#include "HistoryPathRows.h"

#include "HistoryDb.h"
#include "HistoryPathCodec.h"
#include "settings/SqlStatement.h"

#include <sqlite3.h>

#include <climits>
#include <vector>

// AUTOINCREMENT keeps the id of a deleted run from being given out again, so an id the writer
// remembers cannot come to mean another trace. The WITHOUT ROWID tables are stored in key order,
// which keeps a run's rounds together by time.
const char* const PathTablesSql = R"sql(
CREATE TABLE path_runs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  host TEXT NOT NULL,
  destination TEXT NOT NULL,
  interval INTEGER NOT NULL CHECK(interval > 0),
  started INTEGER NOT NULL,
  alert TEXT);
CREATE INDEX path_runs_by_host ON path_runs(host, started);
CREATE TABLE path_addresses(
  host TEXT NOT NULL,
  id INTEGER NOT NULL,
  address TEXT NOT NULL,
  PRIMARY KEY(host, id),
  UNIQUE(host, address)) WITHOUT ROWID;
CREATE TABLE path_rounds(
  run INTEGER NOT NULL,
  started INTEGER NOT NULL,
  hops BLOB NOT NULL,
  PRIMARY KEY(run, started)) WITHOUT ROWID;
CREATE TABLE path_changes(
  run INTEGER NOT NULL,
  time INTEGER NOT NULL,
  hop INTEGER NOT NULL,
  before TEXT NOT NULL,
  after TEXT NOT NULL,
  PRIMARY KEY(run, time, hop)) WITHOUT ROWID;
)sql";

bool HasPathTables(THistoryDb& db)
{
  TSqlStatement tables(db.Handle(),
                       "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND"
                       " name IN ('path_runs', 'path_rounds', 'path_addresses', 'path_changes')");
  // All four tables must be there; a file with only some of them counts as having none.
  return tables.Step() && tables.Int(0) == 4;
}

void PrunePathHistory(THistoryDb& db, int64_t cutoffMs)
{
  if (!HasPathTables(db)) return;
  if (cutoffMs == INT64_MAX) {
    db.Exec("DELETE FROM path_rounds; DELETE FROM path_changes; DELETE FROM path_runs; DELETE FROM path_addresses;");
    return;
  }
  sqlite3* h = db.Handle();
  // The ids are collected first, so that the query is finished before rows are deleted from the
  // table it reads.
  std::vector<int64_t> runs;
  {
    TSqlStatement old(h, "SELECT id FROM path_runs WHERE started < ?1");
    old.Bind(1, cutoffMs);
    while (old.Step()) runs.push_back(old.Int(0));
  }
  TSqlStatement deleteRounds(h, "DELETE FROM path_rounds WHERE run = ?1 AND started < ?2");
  TSqlStatement deleteChanges(h, "DELETE FROM path_changes WHERE run = ?1 AND time < ?2");
  // Has to run after the two deletes above for the same run: the row goes only when no round or
  // change refers to it any longer. Address numbers stay, since the rounds that are kept may use
  // them.
  TSqlStatement deleteRun(
      h,
      "DELETE FROM path_runs WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM path_rounds WHERE run = ?1)"
      " AND NOT EXISTS (SELECT 1 FROM path_changes WHERE run = ?1)");
  for (const int64_t run : runs) {
    for (TSqlStatement* statement : {&deleteRounds, &deleteChanges}) {
      statement->Reset();
      statement->Bind(1, run).Bind(2, cutoffMs);
      statement->Run();
    }
    deleteRun.Reset();
    deleteRun.Bind(1, run);
    deleteRun.Run();
  }
}

// The earlier items go in front because Write lets the last description of a run key win, and the
// last row for the same key.
void THistoryPathBatch::Prepend(const THistoryPathBatch& earlier)
{
  Runs.insert(Runs.begin(), earlier.Runs.begin(), earlier.Runs.end());
  Rounds.insert(Rounds.begin(), earlier.Rounds.begin(), earlier.Rounds.end());
  Changes.insert(Changes.begin(), earlier.Changes.begin(), earlier.Changes.end());
}

void THistoryPathRowWriter::Write(sqlite3* db, const THistoryPathBatch& batch)
{
  // Anything left here is from a batch that Committed never confirmed; its ids and numbers may
  // have been rolled back and must not be used.
  FNewRunIds.clear();
  FNewAddresses.clear();
  // Descriptions outlast the batch: later batches may bring only rounds for the key, and a lost
  // row is made anew from them.
  for (const THistoryPathRun& run : batch.Runs) FRunInfos[run.Key] = run;
  {
    // A trace whose row another program pruned away goes on under a new row.
    TSqlStatement exists(db, "SELECT 1 FROM path_runs WHERE id = ?1");
    for (auto known = FRunIds.begin(); known != FRunIds.end();) {
      exists.Reset();
      exists.Bind(1, known->second);
      known = exists.Step() ? std::next(known) : FRunIds.erase(known);
    }
  }
  // A round is identified by its run and start, so writing it a second time replaces the row
  // instead of failing.
  TSqlStatement insertRound(db, "INSERT OR REPLACE INTO path_rounds(run, started, hops) VALUES(?1, ?2, ?3)");
  for (const THistoryPathRound& round : batch.Rounds) {
    const int64_t run = RunId(db, round.RunKey, round.StartedMs);
    if (run < 0) continue;  // a run never described: nothing to file it under
    // The entry exists here: RunId makes a row only from a description, and descriptions are not
    // removed.
    const QString& host = FRunInfos[round.RunKey].Host;
    const QByteArray hops = HistoryPathCodec::Encode(round.Hops, [&](const QString& address) {
      return AddressIndex(db, host, address);
    });
    insertRound.Reset();
    insertRound.Bind(1, run).Bind(2, round.StartedMs).Bind(3, hops);
    insertRound.Run();
  }
  TSqlStatement insertChange(
      db, "INSERT OR REPLACE INTO path_changes(run, time, hop, before, after) VALUES(?1, ?2, ?3, ?4, ?5)");
  for (const THistoryPathChange& change : batch.Changes) {
    // Changes arrive in µs and are stored in whole ms: 1234567 becomes 1234.
    const int64_t run = RunId(db, change.RunKey, change.Change.TimeUtcUs / 1000);
    if (run < 0) continue;
    insertChange.Reset();
    insertChange.Bind(1, run).Bind(2, change.Change.TimeUtcUs / 1000).Bind(3, change.Change.Hop);
    insertChange.BindText(4, change.Change.Before.join(u',').toUtf8());
    insertChange.BindText(5, change.Change.After.join(u',').toUtf8());
    insertChange.Run();
  }
}

void THistoryPathRowWriter::Committed()
{
  FRunIds.insert(FNewRunIds.begin(), FNewRunIds.end());
  FAddresses.insert(FNewAddresses.begin(), FNewAddresses.end());
  FNewRunIds.clear();
  FNewAddresses.clear();
}

// FRunInfos is kept on purpose: a trace that is still going gets a row in the new file from its
// description.
void THistoryPathRowWriter::Forget()
{
  FRunIds.clear();
  FNewRunIds.clear();
  FAddresses.clear();
  FNewAddresses.clear();
}

// Gives the run's row id, inserting the row on first use, or -1 when the key has no description.
// firstMs, the time of the round or change at hand, serves as the start when the description has
// none.
int64_t THistoryPathRowWriter::RunId(sqlite3* db, uint64_t key, int64_t firstMs)
{
  if (const auto known = FRunIds.find(key); known != FRunIds.end()) return known->second;
  if (const auto added = FNewRunIds.find(key); added != FNewRunIds.end()) return added->second;
  const auto info = FRunInfos.find(key);
  if (info == FRunInfos.end()) return -1;
  const THistoryPathRun& run = info->second;
  TSqlStatement insert(db,
                       "INSERT INTO path_runs(host, destination, interval, started, alert)"
                       " VALUES(?1, ?2, ?3, ?4, ?5)");
  insert.BindText(1, run.Host.toUtf8()).BindText(2, run.Destination.toUtf8());
  insert.Bind(3, run.IntervalMs).Bind(4, run.StartedMs > 0 ? run.StartedMs : firstMs);
  // NULL for a trace that no alert asked for.
  if (!run.Alert.isEmpty()) insert.BindText(5, run.Alert.toUtf8());
  insert.Run();
  // Must be read right after the insert, before another insert on this connection changes it.
  const int64_t id = sqlite3_last_insert_rowid(db);
  FNewRunIds[key] = id;
  return id;
}

int64_t THistoryPathRowWriter::AddressIndex(sqlite3* db, const QString& host, const QString& address)
{
  const std::pair<QString, QString> key{host, address};
  if (const auto known = FAddresses.find(key); known != FAddresses.end()) return known->second;
  if (const auto added = FNewAddresses.find(key); added != FNewAddresses.end()) return added->second;
  // Another copy of the program may have numbered it already (the transaction keeps others out
  // meanwhile).
  const QByteArray hostText = host.toUtf8();
  // Numbers begin at 0, so -1 can mean not found.
  int64_t index = -1;
  {
    TSqlStatement find(db, "SELECT id FROM path_addresses WHERE host = ?1 AND address = ?2");
    find.BindText(1, hostText).BindText(2, address.toUtf8());
    if (find.Step()) index = find.Int(0);
  }
  if (index < 0) {
    // Numbers count up per host: 0 for its first address, 3 when 0 to 2 are taken.
    TSqlStatement next(db, "SELECT coalesce(max(id) + 1, 0) FROM path_addresses WHERE host = ?1");
    next.BindText(1, hostText);
    next.Step();
    index = next.Int(0);
    TSqlStatement insert(db, "INSERT INTO path_addresses(host, id, address) VALUES(?1, ?2, ?3)");
    insert.BindText(1, hostText).Bind(2, index).BindText(3, address.toUtf8());
    insert.Run();
  }
  FNewAddresses[key] = index;
  return index;
}
