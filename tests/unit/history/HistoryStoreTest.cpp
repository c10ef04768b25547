// The history store: rows written by the writer thread read back as they went in, a watched
// monitor's requests with their pinger's send times, and the failures that must never stop a run
// (a damaged file, one that cannot be made), retention and the switch-off.
#include "../../gui/FakePing.h"
#include "HistoryFixture.h"
#include "history/HistoryExport.h"
#include "history/HistoryPrune.h"
#include "history/HistorySettings.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "monitor/Monitor.h"
#include "settings/MyReg.h"
#include "settings/RegStoreError.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int64_t Day = 86400 * 1000;

class HistoryStore : public THistoryFixture {};

TEST_F(HistoryStore, WriterRowsReadBackInSendOrder)
{
  const int64_t start = NowUnixMs() - 60000;
  // Replies in µs, a time-out and a request ended by another status; send times a few ms late.
  WriteRun(QStringLiteral("a"), start,
           {{start, 12000}, {start + 1003, LostTimedOut}, {start + 2001, 345}, {start + 3000, LostRtt(11003)}});
  const THistoryRange range = Range(QStringLiteral("a"));
  ASSERT_EQ(range.Samples.size(), 4u);
  ASSERT_EQ(range.Runs.size(), 1u);
  EXPECT_EQ(range.Runs[0].IntervalMs, 1000u);
  EXPECT_EQ(range.Runs[0].Address, QStringLiteral("127.0.0.1"));
  const std::vector<std::pair<int64_t, int32_t>> expected = {
      {start, 12000}, {start + 1003, -1}, {start + 2001, 345}, {start + 3000, -11003}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(range.Samples[i].SentMs, expected[i].first) << i;
    EXPECT_EQ(range.Samples[i].Rtt, expected[i].second) << i;
    EXPECT_EQ(range.Samples[i].Request, i);
  }
  // A range is half open: [since, until).
  EXPECT_EQ(Range(QStringLiteral("a"), start + 1003, start + 3000).Samples.size(), 2u);
  EXPECT_EQ(Range(QStringLiteral("b")).Samples.size(), 0u);
}

// A read whose outcome is no longer wanted (the window closed, or a newer read replaced it) ends
// early instead of holding a thread, and the program's end, until it is done.
TEST_F(HistoryStore, ReadEndsEarlyOnceItsOutcomeIsNotWanted)
{
  const int64_t start = NowUnixMs() - 3600000;
  std::vector<std::pair<int64_t, int32_t>> requests;
  for (int i = 0; i < 5000; ++i) requests.emplace_back(start + i * 100, 1000);
  WriteRun(QStringLiteral("a"), start, requests, 100);
  THistoryDb db(DbPath(), THistoryDb::om_Existing);
  int asked = 0;
  db.StopWhen([&asked] { return ++asked > 1; });  // wanted until the second time it is asked
  EXPECT_THROW(LoadRange(db, QStringLiteral("a"), INT64_MIN, INT64_MAX), ERegStoreError);
  EXPECT_EQ(asked, 2);
  db.StopWhen([] { return false; });
  EXPECT_EQ(LoadRange(db, QStringLiteral("a"), INT64_MIN, INT64_MAX).Samples.size(), 5000u);
}

// The history window's host list: the names of the hosts LoadHosts gives, two runs of a host
// named once, a run without requests (its requests pruned) not a host with history.
TEST_F(HistoryStore, HostNamesAreTheHostsWithRequests)
{
  const int64_t start = NowUnixMs() - 60000;
  WriteRun(QStringLiteral("b"), start, {{start, 1000}});
  WriteRun(QStringLiteral("a"), start, {{start, 2000}});
  WriteRun(QStringLiteral("b"), start + 5000, {{start + 5000, 1000}});
  THistoryDb db(DbPath(), THistoryDb::om_Existing);
  db.Exec("INSERT INTO runs(host, address, size, interval, started) VALUES('empty', '127.0.0.1', 64, 1000, 0)");
  ASSERT_EQ(Count("SELECT count(*) FROM runs WHERE host = 'empty'"), 1);
  std::vector<QString> fromHosts;
  for (const THistoryHost& host : LoadHosts(db)) fromHosts.push_back(host.Host);
  EXPECT_EQ(LoadHostNames(db), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(LoadHostNames(db), fromHosts);
}

TEST_F(HistoryStore, WritesWithoutBeingAskedWithinTheFlushInterval)
{
  THistoryWriter writer(DbPath(), 30);
  writer.Start();
  const uint64_t key = writer.NewRunKey();
  const int64_t now = NowUnixMs();
  writer.AddRun({key, QStringLiteral("a"), QString(), 64, 1000, now});
  for (uint32_t i = 0; i < 100; ++i) writer.Add({key, i, now + i * 1000, 1000});
  // No Flush: the writer's own batch takes them (the wait is generous, for a busy machine).
  EXPECT_TRUE(QTest::qWaitFor([&] { return writer.Flushed() == 100; }, 30000)) << writer.Flushed();
  EXPECT_EQ(RequestCount(), 100);
}

// A monitor on a fake pinger: each request is answered or lost as it goes out; the history holds
// every settled one with the send time the pinger recorded, to the millisecond.
TEST_F(HistoryStore, WatchedMonitorsRequestsAreRecorded)
{
  THistoryStore store(DbPath(), 30);
  TMonitor monitor([] { return std::make_unique<TFakePing>(); });
  store.Watch(monitor);
  store.Watch(monitor);  // twice: still one row per request
  constexpr uint32_t Requests = 6;
  QObject::connect(&monitor, &TMonitor::RequestSent, &monitor, [&](uint32_t number) {
    QTimer::singleShot(0, &monitor, [&, number] {
      auto& ping = dynamic_cast<TFakePing&>(*monitor.Ping());
      if (number % 3 == 1)
        ping.Fail(number, 11010);
      else
        ping.Reply(number, static_cast<int32_t>(10 + number));
    });
  });
  QString error;
  ASSERT_TRUE(monitor.Start(QStringLiteral("host.test"), 64, 50, error)) << qPrintable(error);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.NextNumber() >= Requests; }, 30000));
  monitor.Stop();
  QTest::qWait(50);  // the answers queued for the last sends
  store.Writer().Flush();

  const THistoryRange range = Range(QStringLiteral("host.test"));
  const TPingDataList& records = monitor.Ping()->PingDataList();
  ASSERT_GE(range.Samples.size(), Requests);
  ASSERT_EQ(range.Runs.size(), 1u);
  EXPECT_EQ(range.Runs[0].IntervalMs, 50u);
  EXPECT_EQ(range.Runs[0].Size, 64);
  for (const THistorySample& sample : range.Samples) {
    const TPingData* record = records.GetPingData(sample.Request);
    ASSERT_NE(record, nullptr) << sample.Request;
    EXPECT_EQ(sample.SentMs, UnixMsFromDateTime(record->Sent)) << sample.Request;
    EXPECT_EQ(sample.Rtt, sample.Request % 3 == 1 ? LostTimedOut : static_cast<int32_t>((10 + sample.Request) * 1000));
  }
  EXPECT_FALSE(store.HasFailed());
}

// Files the store cannot use: the run goes on and the user is told once. A damaged file is moved
// aside (never deleted) and the history goes on in a new one; a file that cannot be made stops
// the history.
TEST_F(HistoryStore, UnusableFileNeverStopsTheRun)
{
  struct TCase {
    const char* Name;
    bool Damaged;
  };
  for (const TCase& c : {TCase{"damaged", true}, TCase{"folder is a file", false}}) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.db"));
    if (c.Damaged) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(8192, 'x'));
    } else {
      QFile blocker(dir.filePath(QStringLiteral("plain")));
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
      path = dir.filePath(QStringLiteral("plain/history.db"));
    }
    THistoryStore store(path, 30);
    QSignalSpy failed(&store, &THistoryStore::Failed);
    TMonitor monitor([] { return std::make_unique<TFakePing>(); });
    store.Watch(monitor);
    QObject::connect(&monitor, &TMonitor::RequestSent, &monitor, [&](uint32_t number) {
      QTimer::singleShot(0, &monitor, [&, number] { dynamic_cast<TFakePing&>(*monitor.Ping()).Reply(number, 5); });
    });
    QString error;
    ASSERT_TRUE(monitor.Start(QStringLiteral("h"), 64, 50, error));
    ASSERT_TRUE(failed.wait(30000) || failed.size() > 0);
    // The run keeps sending after the failure.
    const uint32_t before = monitor.NextNumber();
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.NextNumber() >= before + 3; }, 30000));
    EXPECT_TRUE(monitor.Running());
    monitor.Stop();
    QTest::qWait(100);
    store.Writer().Flush();
    EXPECT_EQ(failed.size(), 1);
    const QString message = failed.value(0).value(0).toString();
    EXPECT_TRUE(message.contains(path)) << qPrintable(message);
    EXPECT_EQ(store.HasFailed(), !c.Damaged);
    if (c.Damaged) {
      const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.db.corrupt-*")});
      EXPECT_EQ(aside.size(), 1) << qPrintable(aside.join(u' '));
      EXPECT_TRUE(message.contains(QStringLiteral("moved to"))) << qPrintable(message);
      THistoryDb db(path, THistoryDb::om_Existing);
      EXPECT_GE(LoadRange(db, QStringLiteral("h"), INT64_MIN, INT64_MAX).Samples.size(), 3u);
    }
  }
}

// Another program holds the write lock: a short hold is waited out and nothing is lost; a long one
// stops the history with a message that says so.
TEST_F(HistoryStore, LockedFileIsRetriedThenGivenUp)
{
  const int64_t now = NowUnixMs();
  WriteRun(QStringLiteral("seed"), now, {{now, 1000}});
  struct TCase {
    const char* Name;
    int HoldMs;
    bool GivesUp;
  };
  for (const TCase& c : {TCase{"short hold", 1500, false}, TCase{"long hold", -1, true}}) {
    SCOPED_TRACE(c.Name);
    THistoryDb holder(DbPath(), THistoryDb::om_Existing);
    auto lock = std::make_unique<THistoryTransaction>(holder);
    THistoryWriter::TOptions options;
    options.BusyTimeoutMs = 100;
    options.FlushIntervalMs = 100;
    options.GiveUpAfterBusyMs = c.GivesUp ? 500 : 60000;
    THistoryWriter writer(DbPath(), 36500, options);
    QString message;
    std::atomic<bool> failed{false};
    writer.OnFailed = [&](const QString& text) {
      message = text;
      failed = true;
    };
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    writer.AddRun({key, QString::fromLatin1(c.Name), QString(), 64, 1000, now});
    for (uint32_t i = 0; i < 10; ++i) writer.Add({key, i, now + i * 1000, 2000});
    if (c.GivesUp) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return failed.load(); }, 60000));
      EXPECT_TRUE(message.contains(QStringLiteral("locked"))) << qPrintable(message);
      lock.reset();
      EXPECT_EQ(Range(QString::fromLatin1(c.Name)).Samples.size(), 0u);
    } else {
      QTest::qWait(c.HoldMs);
      lock.reset();
      writer.Flush();
      EXPECT_FALSE(writer.Failed()) << qPrintable(message);
      EXPECT_EQ(Range(QString::fromLatin1(c.Name)).Samples.size(), 10u);
    }
  }
}

TEST_F(HistoryStore, PruneDeletesOldRequestsAndEmptyRuns)
{
  const int64_t now = NowUnixMs();
  WriteRun(QStringLiteral("old"), now - 40 * Day, {{now - 40 * Day, 1000}, {now - 40 * Day + 1000, 1000}});
  // A run across the cutoff loses only its old part.
  WriteRun(QStringLiteral("across"), now - 30 * Day - 2000,
           {{now - 30 * Day - 2000, 1000},
            {now - 30 * Day - 1000, 1000},
            {now - 30 * Day, 1000},
            {now - 30 * Day + 1000, 1000}});
  WriteRun(QStringLiteral("new"), now - Day, {{now - Day, 1000}});
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    EXPECT_EQ(PruneHistory(db, now - 30 * Day), 4);
  }
  EXPECT_EQ(Range(QStringLiteral("old")).Samples.size(), 0u);
  const THistoryRange across = Range(QStringLiteral("across"));
  ASSERT_EQ(across.Samples.size(), 2u);
  EXPECT_EQ(across.Samples[0].SentMs, now - 30 * Day);
  EXPECT_EQ(Range(QStringLiteral("new")).Samples.size(), 1u);
  EXPECT_EQ(Count("SELECT count(*) FROM runs"), 2);
}

// HistoryDays 0: what was kept goes, and nothing more is written.
TEST_F(HistoryStore, ZeroDaysSwitchesHistoryOff)
{
  const int64_t now = NowUnixMs();
  WriteRun(QStringLiteral("a"), now, {{now, 1000}});
  {
    THistoryWriter writer(DbPath(), 0);
    writer.Start();
    EXPECT_FALSE(writer.Enabled());
    const uint64_t key = writer.NewRunKey();
    writer.AddRun({key, QStringLiteral("a"), QString(), 64, 1000, now});
    writer.Add({key, 5, now + 5000, 1000});
    writer.Flush();
  }
  EXPECT_EQ(RequestCount(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM runs"), 0);

  QTemporaryDir empty;
  const QString never = empty.filePath(QStringLiteral("history.db"));
  {
    THistoryWriter writer(never, 0);
    writer.Start();
  }
  EXPECT_FALSE(QFile::exists(never));
}

// HistoryDays as stored (a DWORD, read as signed 32 bits): one too large for a count of days
// keeps everything, never nothing.
TEST_F(HistoryStore, HistoryDaysTooLargeKeepsEverything)
{
  QTemporaryDir registry;
  qputenv("ELANT_REGISTRY_DIR", registry.path().toUtf8());
  struct TCase {
    int32_t Stored;  // the DWORD's bits
    int32_t Days;
  };
  for (const TCase& c :
       {TCase{7, 7}, TCase{0, 0}, TCase{INT32_MAX, KeepAllHistoryDays},
        TCase{INT32_MIN /* 2147483648 */, KeepAllHistoryDays}, TCase{-1 /* 4294967295 */, KeepAllHistoryDays}}) {
    WriteRegInteger(HKEY_CURRENT_USER, SettingsKey, HistoryDaysValue, c.Stored);
    EXPECT_EQ(HistoryDays(), c.Days) << c.Stored;
  }
  // A writer started with it keeps a request of 1971 (its prune at start has run once it ends).
  WriteRun(QStringLiteral("old"), 365 * Day, {{365 * Day, 1000}});
  {
    THistoryWriter writer(DbPath(), HistoryDays());
    writer.Start();
  }
  EXPECT_EQ(RequestCount(), 1);
  qunsetenv("ELANT_REGISTRY_DIR");
}

// Another program prunes every request of a run while it is written (prune --older-than 0): the
// run goes on under a new row, and no later run gets the pruned run's id.
TEST_F(HistoryStore, RunPrunedWhileWrittenGoesOnUnderANewRow)
{
  const int64_t start = NowUnixMs() - 10000;
  THistoryWriter writer(DbPath(), 36500);
  writer.Start();
  const uint64_t key = writer.NewRunKey();
  writer.AddRun({key, QStringLiteral("a"), QString(), 64, 1000, start});
  for (uint32_t i = 0; i < 5; ++i) writer.Add({key, i, start + i * 1000, 1000});
  writer.Flush();
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    EXPECT_EQ(PruneHistory(db, NowUnixMs() + 1), 5);
  }
  for (uint32_t i = 5; i < 10; ++i) writer.Add({key, i, start + i * 1000, 2000});
  writer.Flush();
  ASSERT_FALSE(writer.Failed());
  WriteRun(QStringLiteral("b"), start, {{start, 3000}});

  const THistoryRange a = Range(QStringLiteral("a"));
  ASSERT_EQ(a.Samples.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.Samples[i].Request, i + 5);
    EXPECT_EQ(a.Samples[i].SentMs, start + (i + 5) * 1000);
  }
  EXPECT_EQ(Range(QStringLiteral("b")).Samples.size(), 1u);
  EXPECT_EQ(RequestCount(), 6);
  // Ids 1 (pruned), 2 (a again), 3 (b).
  EXPECT_EQ(Count("SELECT min(id) FROM runs"), 2);
  EXPECT_EQ(Count("SELECT max(id) FROM runs"), 3);
}

// A file made before run ids were kept from being used again is upgraded when opened for
// writing: its rows stay, and a run after a pruned last one gets a new id.
TEST_F(HistoryStore, OlderFileIsUpgraded)
{
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DbPath()).constData(), &raw), SQLITE_OK);
    const char* const oldSchema = R"sql(
      PRAGMA journal_mode=WAL;
      CREATE TABLE runs(id INTEGER PRIMARY KEY, host TEXT NOT NULL, address TEXT NOT NULL,
        size INTEGER NOT NULL, interval INTEGER NOT NULL CHECK(interval > 0), started INTEGER NOT NULL,
        minlag INTEGER NOT NULL DEFAULT 0, maxlag INTEGER NOT NULL DEFAULT 0);
      CREATE INDEX runs_by_host ON runs(host, started);
      CREATE TABLE requests(run INTEGER NOT NULL, request INTEGER NOT NULL, lag INTEGER NOT NULL,
        rtt INTEGER NOT NULL, PRIMARY KEY(run, request)) WITHOUT ROWID;
      INSERT INTO runs VALUES(4, 'kept', '', 64, 1000, 1000000, 0, 0);
      INSERT INTO runs VALUES(7, 'pruned', '', 64, 1000, 2000000, 0, 0);
      INSERT INTO requests VALUES(4, 0, 0, 1000), (4, 1, 2, 1000), (7, 0, 0, 1000);
      DELETE FROM requests WHERE run = 7;
      DELETE FROM runs WHERE id = 7;
    )sql";
    ASSERT_EQ(sqlite3_exec(raw, oldSchema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  WriteRun(QStringLiteral("new"), 3000000, {{3000000, 1000}});
  EXPECT_EQ(Count("PRAGMA user_version"), 2);
  EXPECT_EQ(Range(QStringLiteral("kept")).Samples.size(), 2u);
  EXPECT_EQ(Count("SELECT id FROM runs WHERE host = 'kept'"), 4);
  // The sequence starts after the highest id the file held (the upgrade cannot know of 7).
  EXPECT_EQ(Count("SELECT id FROM runs WHERE host = 'new'"), 5);
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    PruneHistory(db, INT64_MAX);
  }
  WriteRun(QStringLiteral("after"), 4000000, {{4000000, 1000}});
  EXPECT_EQ(Count("SELECT id FROM runs WHERE host = 'after'"), 6);
}

// Damage done by another program while the history is written: found before the next batch,
// told once, the file moved aside with its WAL, and the run goes on in a new file.
TEST_F(HistoryStore, DamageWhileWritingMovesTheFileAsideAndGoesOn)
{
  struct TCase {
    const char* Name;
    void (*Damage)(const char* path);  // runs in a child process
  };
  const TCase cases[] = {
      {"cut to nothing", [](const char* path) { ::truncate(path, 0); }},
      {"written over",
       [](const char* path) {
         const int fd = ::open(path, O_WRONLY);
         const char garbage[4096] = "garbage";
         if (fd >= 0 && ::pwrite(fd, garbage, sizeof garbage, 0) > 0) ::close(fd);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.db"));
    THistoryWriter writer(path, 36500);
    QStringList notices;
    std::mutex noticesMutex;
    writer.OnNotice = [&](const QString& message) {
      std::lock_guard lock(noticesMutex);
      notices << message;
    };
    writer.Start();
    const int64_t start = NowUnixMs();
    const uint64_t key = writer.NewRunKey();
    writer.AddRun({key, QStringLiteral("h"), QString(), 64, 1000, start});
    for (uint32_t i = 0; i < 50; ++i) writer.Add({key, i, start + i * 1000, 1000});
    writer.Flush();
    // Checkpointed, so that the file itself holds the tables and rows when it is damaged.
    {
      THistoryDb db(path, THistoryDb::om_Existing);
      db.Exec("PRAGMA wal_checkpoint(FULL)");
    }
    // Damaged by another process, as another program would (a descriptor closed here would drop
    // the writer's locks).
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      c.Damage(name.constData());
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (uint32_t i = 50; i < 60; ++i) writer.Add({key, i, start + i * 1000, 2000});
    writer.Flush();
    for (uint32_t i = 60; i < 70; ++i) writer.Add({key, i, start + i * 1000, 3000});
    writer.Flush();
    EXPECT_FALSE(writer.Failed());
    ASSERT_EQ(notices.size(), 1) << qPrintable(notices.join(u'\n'));
    EXPECT_TRUE(notices[0].contains(QStringLiteral("moved to"))) << qPrintable(notices[0]);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.db.corrupt-*")});
    EXPECT_GE(aside.size(), 1) << qPrintable(aside.join(u' '));
    // Everything after the damage is in the new file, under a run of its own.
    THistoryDb db(path, THistoryDb::om_Existing);
    const THistoryRange range = LoadRange(db, QStringLiteral("h"), INT64_MIN, INT64_MAX);
    ASSERT_EQ(range.Samples.size(), 20u);
    EXPECT_EQ(range.Samples.front().Request, 50u);
    EXPECT_EQ(range.Samples.back().SentMs, start + 69 * 1000);
  }
}

// At the end, another program's lock is waited for only briefly, however long the busy time-out.
TEST_F(HistoryStore, EndWaitsBrieflyForAnotherProgramsLock)
{
  const int64_t now = NowUnixMs();
  WriteRun(QStringLiteral("seed"), now, {{now, 1000}});
  THistoryDb holder(DbPath(), THistoryDb::om_Existing);
  THistoryTransaction lock(holder);
  THistoryWriter::TOptions options;
  options.BusyTimeoutMs = 120000;
  options.GiveUpAfterBusyMs = 120000;
  options.StopWaitMs = 200;
  const auto began = std::chrono::steady_clock::now();
  {
    THistoryWriter writer(DbPath(), 36500, options);
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    writer.AddRun({key, QStringLiteral("late"), QString(), 64, 1000, now});
    writer.Add({key, 0, now, 1000});
  }
  // Far below the busy time-out: the end did not wait it out (the margin is for a busy machine).
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
}

}  // namespace
