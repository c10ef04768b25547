#include "service/HeadlessRunner.h"

#include "echo/HostLookup.h"
#include "echo/IcmpDllPing.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A pinger without a network: every request only makes its record; the test settles them.
class TScriptedPing : public TPing {
public:
  bool Start() override
  {
    SetActive(true);
    return true;
  }
  void Stop() override { SetActive(false); }
  bool SendPing() override
  {
    AddPingData();
    ++FNextPingID;
    return true;
  }
  QString AddressText() const override { return QStringLiteral("127.0.0.1"); }
  void Reply(uint32_t id, int32_t rtt) { RecordReply(id, rtt); }
  void TimeOut(uint32_t id) { RecordFailure(id, 11010); }
};

// No second request comes during a test: the send tick is an hour.
constexpr uint32_t Hour = 3600000;

class HeadlessRunnerTest : public testing::Test {
protected:
  HeadlessRunnerTest()
      : FRunner([this] {
          auto ping = std::make_unique<TScriptedPing>();
          FPings.push_back(ping.get());
          return ping;
        })
  {
    FRunner.OnLine = [this](const QString& line) { FLines << line; };
    FRunner.OnNotify = [this](const QString& summary, const QString&) { FNotices << summary; };
  }

  // The pinger of the host's current run.
  TScriptedPing& PingOf(const QString& host)
  {
    TMonitor* monitor = FRunner.MonitorOf(host);
    EXPECT_NE(monitor, nullptr);
    return *static_cast<TScriptedPing*>(monitor->Ping());
  }

  const THostSample* SampleOf(const std::vector<THostSample>& samples, const QString& host)
  {
    for (const THostSample& sample : samples)
      if (sample.Host == host) return &sample;
    return nullptr;
  }

  // The event lines without their time stamps.
  QStringList Events() const
  {
    QStringList events;
    for (const QString& line : FLines) events << line.section(u' ', 1);
    return events;
  }

  std::vector<TScriptedPing*> FPings;
  THeadlessRunner FRunner;
  QStringList FLines;
  QStringList FNotices;
};

TEST_F(HeadlessRunnerTest, ReloadKeepsUnchangedRunsRestartsChangedOnesAndStopsTheRest)
{
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour}, {QStringLiteral("b"), 64, Hour}, {QStringLiteral("c"), 64, Hour}});
  ASSERT_EQ(FPings.size(), 3u);
  TMonitor* a = FRunner.MonitorOf(QStringLiteral("a"));
  TMonitor* b = FRunner.MonitorOf(QStringLiteral("b"));
  PingOf(QStringLiteral("a")).Reply(0, 3);
  PingOf(QStringLiteral("b")).TimeOut(0);

  FRunner.SetHosts(
      {{QStringLiteral("A"), 64, Hour}, {QStringLiteral("b"), 100, Hour}, {QStringLiteral("d"), 64, Hour}});
  // a runs on untouched (its pinger too), b runs again with its new size, c is gone, d is new.
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("a")), a);
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("a"))->Ping(), FPings[0]);
  EXPECT_TRUE(a->Running());
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("b")), b);
  EXPECT_EQ(b->Size(), 100);
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("c")), nullptr);
  ASSERT_NE(FRunner.MonitorOf(QStringLiteral("d")), nullptr);
  EXPECT_EQ(FPings.size(), 5u);  // b's new run and d

  PingOf(QStringLiteral("b")).Reply(0, 20);
  const std::vector<THostSample> samples = FRunner.Samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].Host, QStringLiteral("a"));  // as first named
  // b's counters go on over its two runs: two requests, one lost, one replied.
  const THostSample* sb = SampleOf(samples, QStringLiteral("b"));
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->Counters.Requests, 2u);
  EXPECT_EQ(sb->Counters.Lost, 1u);
  EXPECT_EQ(sb->Counters.Replies, 1u);
  EXPECT_DOUBLE_EQ(sb->Counters.LastRttSeconds, 0.02);
  EXPECT_EQ(sb->Address, QStringLiteral("127.0.0.1"));
  const THostSample* sa = SampleOf(samples, QStringLiteral("a"));
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(sa->Counters.Requests, 1u);
  EXPECT_EQ(sa->Counters.Buckets[2], 1u);  // 3 ms: above 0.002, within 0.005
}

TEST_F(HeadlessRunnerTest, AlertRaisesAndClearsOnceWithALineAndANotice)
{
  TAlertRule rule;
  rule.Name = QStringLiteral("lossy");
  rule.Host = QStringLiteral("a");
  rule.Metric = am_Loss;
  rule.Window = 1;
  rule.Raise = 100;
  rule.Clear = 0;
  FRunner.SetRules({rule});
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour}, {QStringLiteral("b"), 64, Hour}});
  PingOf(QStringLiteral("a")).TimeOut(0);
  PingOf(QStringLiteral("b")).TimeOut(0);  // the rule is not b's
  EXPECT_EQ(Events(), QStringList{QStringLiteral(
                          "alert-raised host=a address=127.0.0.1 rule=lossy metric=loss value=100 threshold=100")});
  const std::vector<THostSample> raised = FRunner.Samples();
  ASSERT_EQ(raised[0].Alerts.size(), 1u);
  EXPECT_TRUE(raised[0].Alerts[0].Active);
  EXPECT_TRUE(raised[1].Alerts.empty());

  // The same rule read again keeps its state; a new run's reply clears it.
  FRunner.SetRules({rule});
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour - 1}, {QStringLiteral("b"), 64, Hour}});
  PingOf(QStringLiteral("a")).Reply(0, 1);
  ASSERT_EQ(FLines.size(), 2);
  EXPECT_EQ(Events()[1],
            QStringLiteral("alert-cleared host=a address=127.0.0.1 rule=lossy metric=loss value=0 threshold=0"));
  EXPECT_EQ(FNotices, (QStringList{QStringLiteral("a: loss alert raised"), QStringLiteral("a: loss alert cleared")}));
  EXPECT_FALSE(FRunner.Samples()[0].Alerts[0].Active);
}

TEST_F(HeadlessRunnerTest, SummaryCoversTheTimeSinceThePreviousOne)
{
  FRunner.SetHosts({{QStringLiteral("a b"), 64, Hour}});
  PingOf(QStringLiteral("a b")).Reply(0, 7);
  FRunner.WriteSummaries();
  FRunner.WriteSummaries();
  ASSERT_EQ(FLines.size(), 2);
  EXPECT_EQ(Events()[0], QStringLiteral("summary host=\"a b\" address=127.0.0.1 sent=1 replies=1 lost=0 loss_pct=0.0 "
                                        "rtt_min_ms=7 rtt_avg_ms=7.0 rtt_max_ms=7 jitter_ms=0.0"));
  EXPECT_EQ(Events()[1], QStringLiteral("summary host=\"a b\" address=127.0.0.1 sent=0 replies=0 lost=0 loss_pct=- "
                                        "rtt_min_ms=- rtt_avg_ms=- rtt_max_ms=- jitter_ms=0.0"));
  EXPECT_TRUE(FLines[0].contains(
      QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z summary "))))
      << FLines[0].toStdString();
}

TEST_F(HeadlessRunnerTest, AHostNamedAgainAfterAReloadLeftItOutGoesOnCounting)
{
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour}});
  PingOf(QStringLiteral("a")).Reply(0, 3);
  FRunner.SetHosts({});
  EXPECT_TRUE(FRunner.Samples().empty());
  FRunner.SetHosts({{QStringLiteral("A"), 64, Hour}});
  PingOf(QStringLiteral("a")).TimeOut(0);
  const std::vector<THostSample> samples = FRunner.Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].Counters.Requests, 2u);
  EXPECT_EQ(samples[0].Counters.Replies, 1u);
  EXPECT_EQ(samples[0].Counters.Lost, 1u);
}

TEST(HeadlessRunnerUnresolved, AHostThatDoesNotResolveHasNoAddressAndIsNotUp)
{
  const THostLookupFunc previous = SetHostLookupFunc(
      [](const QByteArray&, uint32_t&) { return false; });  // no name resolves
  THeadlessRunner runner([] { return std::make_unique<TIcmpDllPing>(); });
  QStringList events;
  runner.OnLine = [&events](const QString& line) { events << line.section(u' ', 1); };
  runner.SetHosts({{QStringLiteral("nowhere.invalid"), 64, Hour}});
  // The name is looked up on a thread of its own; its failure follows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
  runner.WriteSummaries();
  SetHostLookupFunc(previous);
  ASSERT_EQ(events.size(), 2);
  EXPECT_TRUE(events[0].startsWith(QStringLiteral("start-failed host=nowhere.invalid address=\"\" reason=")))
      << events[0].toStdString();
  EXPECT_TRUE(events[1].startsWith(QStringLiteral("summary host=nowhere.invalid address=\"\" sent=0")))
      << events[1].toStdString();
  const std::vector<THostSample> samples = runner.Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].Address, QString());
  EXPECT_FALSE(samples[0].Up);
}

}  // namespace
