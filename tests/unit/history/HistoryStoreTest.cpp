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
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>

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

// Files the store cannot use: the run goes on, the user is told once, and a damaged file is moved
// aside (never deleted).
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
    QString error;
    ASSERT_TRUE(monitor.Start(QStringLiteral("h"), 64, 50, error));
    ASSERT_TRUE(failed.wait(30000) || failed.size() > 0);
    // The run keeps sending after the failure.
    const uint32_t before = monitor.NextNumber();
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.NextNumber() >= before + 3; }, 30000));
    EXPECT_TRUE(monitor.Running());
    monitor.Stop();
    QTest::qWait(100);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_TRUE(store.HasFailed());
    const QString message = failed.value(0).value(0).toString();
    EXPECT_TRUE(message.contains(path)) << qPrintable(message);
    if (c.Damaged) {
      const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.db.corrupt-*")});
      EXPECT_EQ(aside.size(), 1) << qPrintable(aside.join(u' '));
      EXPECT_TRUE(message.contains(QStringLiteral("moved to"))) << qPrintable(message);
      EXPECT_FALSE(QFile::exists(path));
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

}  // namespace
