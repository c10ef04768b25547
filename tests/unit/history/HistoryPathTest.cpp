// The path traces in the history: rounds stored and read back as they were (replies, time-outs,
// several addresses at a hop, an unreachable end, a request not sent), the figures made from them
// the same as a live trace's, route changes, pruning, and a file from before the path tables.
#include "../path/ScriptedPathProber.h"
#include "HistoryFixture.h"
#include "history/HistoryPathCodec.h"
#include "history/HistoryPathQuery.h"
#include "history/HistoryPrune.h"
#include "history/HistoryStore.h"
#include "path/PathTarget.h"

#include <QCoreApplication>
#include <QTest>

#include <sqlite3.h>

namespace {

using F = TPathFate;

// A hop that answered, with its round trip in µs; the fate tells a router on the way from the
// destination.
TPathHopResult Answer(F fate, int64_t rttUs, const char* address)
{
  return {fate, rttUs, QString::fromLatin1(address)};
}
// A hop without an answer has -1 as its time and an empty address. The -1 keeps it apart from an
// answer in 0 µs, which the last of the rounds below contains. A request that was not sent has the
// same form with another fate.
TPathHopResult Lost(F fate = F::pf_TimedOut)
{
  return {fate, -1, {}};
}

// Five rounds a second apart from 08:00 UTC on 2026-12-15: hop 2 balanced over two routers, hop 3
// losing now and then, one round ending at a router that says the destination cannot be reached,
// one request not sent.
const int64_t T0 = 1'781'510'400'000;
// Builds the rounds that most tests here store, and whose figures they compare.
std::vector<TPathRound> Rounds()
{
  const auto r1 = [](const char* a) { return Answer(F::pf_TimeExceeded, 310, a); };
  // One row a round, one entry a hop. The values reach for the edges of the storage: a round trip
  // of 0, one of 123456789 µs, an IPv6 address among IPv4 ones, and a row of three hops where the
  // others have four.
  std::vector<std::vector<TPathHopResult>> hops{
      {r1("10.0.1.1"), Answer(F::pf_TimeExceeded, 1200, "10.0.2.1"), Answer(F::pf_TimeExceeded, 2500, "10.0.3.1"),
       Answer(F::pf_Reply, 9100, "10.0.9.9")},
      {r1("10.0.1.1"), Answer(F::pf_TimeExceeded, 1300, "10.0.2.2"), Lost(), Answer(F::pf_Reply, 9300, "10.0.9.9")},
      {r1("10.0.1.1"), Answer(F::pf_TimeExceeded, 1250, "10.0.2.1"), Answer(F::pf_TimeExceeded, 2700, "10.0.3.1"),
       Answer(F::pf_Reply, 123'456'789, "10.0.9.9")},
      {r1("10.0.1.1"), Lost(F::pf_NotSent), Answer(F::pf_Unreachable, 4000, "10.0.3.1")},
      {r1("10.0.1.1"), Answer(F::pf_TimeExceeded, 0, "2001:db8::2"), Lost(), Lost()},
  };
  std::vector<TPathRound> rounds;
  for (size_t i = 0; i < hops.size(); ++i) {
    TPathRound round;
    round.Number = i + 1;
    // T0 is in ms and the round's start in µs, so the second round (i = 1) starts at (T0 + 1000) x
    // 1000.
    round.StartUtcUs = (T0 + static_cast<int64_t>(i) * 1000) * 1000;
    round.Hops = hops[i];
    // Both flags follow from the last hop alone. The fourth round ends at an unreachable answer,
    // so it is ended but not reached; the fifth ends in a time-out and is neither. WritePath does
    // not hand the flags to the writer, so a load has to work them out from the hops in the same
    // way.
    round.Reached = round.Hops.back().Fate == F::pf_Reply;
    round.Ended = round.Reached || round.Hops.back().Fate == F::pf_Unreachable;
    rounds.push_back(round);
  }
  return rounds;
}

// Adds traces to the fixture. Writing and reading each open the file for themselves, so what
// PathRange returns has been through the file.
class HistoryPath : public THistoryFixture {
protected:
  // Writes the rounds (and changes) as one trace of host through a writer of its own.
  void WritePath(const QString& host, const std::vector<TPathRound>& rounds,
                 const std::vector<TRouteChange>& changes = {}, const QString& alert = {})
  {
    // Keeps a century, as WriteRun does, so pruning at start spares the rounds of an earlier call.
    THistoryWriter writer(DbPath(), 36500);
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    // The key ties the rounds and changes that follow to this run. The run is given no time based
    // on T0, so the start that a later test finds for it must come from its first round.
    writer.AddPathRun({key, host, QStringLiteral("10.0.9.9"), 1000, 0, alert});
    // The writer takes ms. The rounds begin on whole ms, so the division loses nothing, and the
    // round's number is not passed on at all.
    for (const TPathRound& round : rounds) writer.AddPathRound({key, round.StartUtcUs / 1000, round.Hops});
    for (const TRouteChange& change : changes) writer.AddPathChange({key, change});
    // Waits for the queued rows, so that Failed speaks for all of them and the file can be read
    // next.
    writer.Flush();
    ASSERT_FALSE(writer.Failed());
  }
  THistoryPathRange PathRange(const QString& host, int64_t since = INT64_MIN, int64_t until = INT64_MAX)
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    return LoadPathRange(db, host, since, until);
  }
};

// The size check is fatal because the loop indexes both lists. It leaves only this function, so
// the calling test goes on.
void ExpectSameHops(const std::vector<TPathHopResult>& got, const std::vector<TPathHopResult>& want)
{
  ASSERT_EQ(got.size(), want.size());
  for (size_t h = 0; h < want.size(); ++h) {
    // Hops count from 1, so a failure names the hop and not the index.
    SCOPED_TRACE(h + 1);
    EXPECT_EQ(got[h].Fate, want[h].Fate);
    EXPECT_EQ(got[h].RttUs, want[h].RttUs);
    EXPECT_EQ(got[h].Address, want[h].Address);
  }
}

TEST_F(HistoryPath, RoundsComeBackAsTheyWere)
{
  const std::vector<TPathRound> rounds = Rounds();
  WritePath(QStringLiteral("far.example"), rounds);
  // Another host's trace through the same routers numbers its addresses on its own.
  WritePath(QStringLiteral("other.example"), {rounds[4]});

  const THistoryPathRange range = PathRange(QStringLiteral("far.example"));
  ASSERT_EQ(range.Rounds.size(), rounds.size());
  for (size_t i = 0; i < rounds.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(range.Rounds[i].StartUtcUs, rounds[i].StartUtcUs);
    // The numbers are given anew on loading, counted from 1 in the order of the rounds.
    EXPECT_EQ(range.Rounds[i].Number, i + 1);
    EXPECT_EQ(range.Rounds[i].Reached, rounds[i].Reached);
    EXPECT_EQ(range.Rounds[i].Ended, rounds[i].Ended);
    ExpectSameHops(range.Rounds[i].Hops, rounds[i].Hops);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM path_addresses WHERE host = 'far.example'"), 6);
  EXPECT_EQ(Count("SELECT count(*) FROM path_addresses WHERE host = 'other.example'"), 2);
  ExpectSameHops(PathRange(QStringLiteral("other.example")).Rounds.at(0).Hops, rounds[4].Hops);

  // A range holds the rounds begun at or after its start and before its end.
  const THistoryPathRange middle = PathRange(QStringLiteral("far.example"), T0 + 1000, T0 + 3000);
  // Rounds begin at T0, +1000, +2000, +3000 and +4000 ms. The range takes +1000 and +2000 and
  // leaves out +3000, its end.
  ASSERT_EQ(middle.Rounds.size(), 2u);
  EXPECT_EQ(middle.Rounds[0].StartUtcUs, (T0 + 1000) * 1000);
  // A host without traces gives an empty range, not an error.
  EXPECT_TRUE(PathRange(QStringLiteral("nowhere.example")).Rounds.empty());
}

TEST_F(HistoryPath, FiguresFromStoredRoundsAreTheLiveOnes)
{
  const std::vector<TPathRound> rounds = Rounds();
  WritePath(QStringLiteral("far.example"), rounds);
  // These books get the rounds directly, the stored ones get them by way of the file. Any value
  // changed by storing would show as a difference in the figures.
  TPathBooks live;
  for (const TPathRound& round : rounds) live.AddRound(round);
  const TPathBooks stored = BooksOfRounds(PathRange(QStringLiteral("far.example")).Rounds);

  // Fatal, because the loop asks both books for hops 1 to 4.
  ASSERT_EQ(stored.HopCount(), live.HopCount());
  EXPECT_EQ(stored.Rounds(), live.Rounds());
  EXPECT_EQ(stored.Reached(), live.Reached());
  for (int h = 1; h <= 4; ++h) {
    SCOPED_TRACE(h);
    const THopBooks& a = stored.Hop(h);
    const THopBooks& b = live.Hop(h);
    EXPECT_EQ(a.Sent(), b.Sent());
    EXPECT_EQ(a.Lost(), b.Lost());
    EXPECT_EQ(a.LastUs(), b.LastUs());
    EXPECT_EQ(a.BestUs(), b.BestUs());
    EXPECT_EQ(a.WorstUs(), b.WorstUs());
    EXPECT_DOUBLE_EQ(a.AverageUs(), b.AverageUs());
    EXPECT_DOUBLE_EQ(a.StdDevUs(), b.StdDevUs());
    EXPECT_DOUBLE_EQ(a.JitterUs(), b.JitterUs());
    EXPECT_EQ(a.RateLimited(), b.RateLimited());
    ASSERT_EQ(a.Addresses().size(), b.Addresses().size());
    for (size_t i = 0; i < a.Addresses().size(); ++i) EXPECT_EQ(a.Addresses()[i].Address, b.Addresses()[i].Address);
  }
  EXPECT_EQ(stored.Hop(2).Addresses().size(), 3u);  // 10.0.2.1, 10.0.2.2 and 2001:db8::2
}

TEST_F(HistoryPath, RouteChangesAndTheAlertThatAskedForTheTrace)
{
  // Hop 2 goes from one router to two, which tests that a list of addresses is kept as one text
  // joined by commas. The time is in µs here and comes back in ms.
  const TRouteChange change{(T0 + 4000) * 1000, 5, 2, {"10.0.2.1"}, {"10.0.2.2", "10.0.2.3"}};
  WritePath(QStringLiteral("far.example"), Rounds(), {change}, QStringLiteral("rule=down raised=2026-12-15T08:00:00Z"));
  THistoryDb db(DbPath(), THistoryDb::om_Existing);
  const std::vector<THistoryRouteChange> changes = LoadRouteChanges(db, QStringLiteral("far.example"), INT64_MIN,
                                                                    INT64_MAX);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].TimeMs, T0 + 4000);
  EXPECT_EQ(changes[0].Hop, 2);
  EXPECT_EQ(changes[0].Before, QStringLiteral("10.0.2.1"));
  EXPECT_EQ(changes[0].After, QStringLiteral("10.0.2.2,10.0.2.3"));
  // The change is at T0 + 4000, so a range that begins 1 ms later no longer holds it.
  EXPECT_TRUE(LoadRouteChanges(db, QStringLiteral("far.example"), T0 + 4001, INT64_MAX).empty());
  TSqlStatement alert(db.Handle(), "SELECT alert, started FROM path_runs");
  ASSERT_TRUE(alert.Step());
  EXPECT_EQ(alert.Blob(0), QByteArray("rule=down raised=2026-12-15T08:00:00Z"));
  EXPECT_EQ(alert.Int(1), T0);  // a trace's start is its first round's
}

TEST_F(HistoryPath, PruningTakesOldRoundsAndEmptyTraces)
{
  // The one change lies at T0 + 1000, before the limit of the first pruning.
  WritePath(QStringLiteral("far.example"), Rounds(), {{(T0 + 1000) * 1000, 2, 2, {"a"}, {"b"}}});
  {
    // A block of its own closes this connection before the checks open theirs.
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    PruneHistory(db, T0 + 3000);
  }
  // The limit T0 + 3000 takes the rounds at T0, +1000 and +2000; the one exactly at the limit
  // stays, as does the one at +4000.
  EXPECT_EQ(PathRange(QStringLiteral("far.example")).Rounds.size(), 2u);
  EXPECT_EQ(Count("SELECT count(*) FROM path_changes"), 0);
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    PruneHistory(db, T0 + 10000);
  }
  // With its last round gone, the trace's own row goes too.
  EXPECT_EQ(Count("SELECT count(*) FROM path_runs"), 0);
}

TEST_F(HistoryPath, AFileFromBeforeThePathTablesKeepsItsRequestsAndGainsThem)
{
  {
    // The file is made with plain SQLite, since a history opened for writing through THistoryDb
    // could add the newer tables by itself.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().toUtf8().constData(), &raw), SQLITE_OK);
    const char* oldSchema =
        "CREATE TABLE runs(id INTEGER PRIMARY KEY, host TEXT NOT NULL, address TEXT NOT NULL, size INTEGER NOT NULL,"
        " interval INTEGER NOT NULL CHECK(interval > 0), started INTEGER NOT NULL, minlag INTEGER NOT NULL DEFAULT 0,"
        " maxlag INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX runs_by_host ON runs(host, started);"
        "CREATE TABLE requests(run INTEGER NOT NULL, request INTEGER NOT NULL, lag INTEGER NOT NULL,"
        " rtt INTEGER NOT NULL, PRIMARY KEY(run, request)) WITHOUT ROWID;"
        "INSERT INTO runs VALUES(1, 'far.example', '10.0.9.9', 56, 1000, 1781510400000, 0, 0);"
        "INSERT INTO requests VALUES(1, 0, 0, 9000);";
    EXPECT_EQ(sqlite3_exec(raw, oldSchema, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the history opens the same file.
    sqlite3_close(raw);
  }
  // Read as it is: no path rounds, nothing written.
  EXPECT_TRUE(PathRange(QStringLiteral("far.example")).Rounds.empty());
  // Starting a writer on the old file is what adds the path tables; the read above did without
  // them.
  WritePath(QStringLiteral("far.example"), Rounds());
  EXPECT_EQ(PathRange(QStringLiteral("far.example")).Rounds.size(), 5u);
  // The request stored under the old schema is still there after the tables were added.
  EXPECT_EQ(Range(QStringLiteral("far.example")).Samples.size(), 1u);
}

TEST(HistoryPathCodec, RejectsWhatItDidNotWrite)
{
  std::vector<TPathHopResult> hops;
  // An address lookup that knows no address. The inputs must be refused by Decode returning false,
  // for faults in the bytes themselves.
  const auto none = [](int64_t) { return QString(); };
  EXPECT_FALSE(HistoryPathCodec::Decode(QByteArray(), none, hops));
  EXPECT_FALSE(HistoryPathCodec::Decode(QByteArray("\x02\x01", 2), none, hops));  // a later format
  EXPECT_FALSE(HistoryPathCodec::Decode(QByteArray("\x01\x09", 2), none, hops));  // an answer without its time
  EXPECT_FALSE(HistoryPathCodec::Decode(QByteArray("\x01\x07", 2), none, hops));  // no such fate
  EXPECT_FALSE(HistoryPathCodec::Decode(QByteArray("\x01\x89", 2), none, hops));  // a cut varint
}

// A live trace watched by the store: its rounds and its route change reach the file.
TEST_F(HistoryPath, AWatchedTraceIsKept)
{
  auto prober = std::make_unique<TScriptedProber>();
  // The target takes ownership of the prober; this pointer stays usable for changing the script as
  // long as the target lives.
  TScriptedProber* script = prober.get();
  TPathTarget target(std::move(prober));
  target.SetInterval(100);
  target.SetNamesEnabled(false);
  {
    // The store lives in an inner block and is gone before the file is read, while the target
    // outlives it, so its books can still be compared below.
    THistoryStore store(DbPath(), 36500);
    // Watching begins before Start, so that no round is missed.
    store.WatchPath(target, QStringLiteral("far.example"));
    store.WatchPath(target, QStringLiteral("far.example"));  // once is enough
    target.Start();
    // Hop 2 moves to another router after round 3 and stays there: one route change.
    QTRY_VERIFY_WITH_TIMEOUT(target.Books().Rounds() >= 3, 10000);
    // Routers is indexed from 0, so entry 1 is hop 2. By now three rounds have seen the old
    // router, which gives the change something to differ from.
    script->Routers[1] = QStringLiteral("10.0.2.7");
    QTRY_VERIFY_WITH_TIMEOUT(target.Books().RouteChanges().size() == 1, 10000);
    target.Stop();
    // Rounds under way at the stop still have to settle. Without this wait the target's books
    // could gain a round after the flush, and the counts below would differ.
    QTRY_VERIFY_WITH_TIMEOUT(target.RoundsInFlight() == 0, 10000);
    store.Writer().Flush();
  }
  const THistoryPathRange range = PathRange(QStringLiteral("far.example"));
  // Equal counts also show that the second WatchPath did not make each round arrive twice.
  ASSERT_EQ(range.Rounds.size(), target.Books().Rounds());
  const TPathBooks stored = BooksOfRounds(range.Rounds);
  for (int h = 1; h <= 3; ++h) {
    EXPECT_EQ(stored.Hop(h).Sent(), target.Books().Hop(h).Sent());
    EXPECT_EQ(stored.Hop(h).LastAddress(), target.Books().Hop(h).LastAddress());
  }
  EXPECT_EQ(Count("SELECT count(*) FROM path_changes WHERE before = '10.0.2.1' AND after = '10.0.2.7'"), 1);
  // Two watches of one target still make a single trace, and one that no alert asked for has NULL
  // there.
  EXPECT_EQ(Count("SELECT count(*) FROM path_runs WHERE alert IS NULL"), 1);
}

}  // namespace
