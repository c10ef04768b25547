/*
 * Drives THeadlessRunner with host lists, alert rules and scripted answers, and compares its event
 * lines, notices and samples with the expected ones. The runner asks its factory for a pinger for
 * each new run. A test then settles request 0 of that run with Reply or TimeOut, and the result
 * shows in the host's counters, alerts and traces. With an hour between requests, a run holds just
 * the one made at its start. The last test takes the real pinger instead, with a host lookup that
 * fails.
 */
#include "service/HeadlessRunner.h"

#include "../path/ScriptedPathProber.h"
#include "echo/HostLookup.h"
#include "echo/IcmpDllPing.h"
#include "path/PathTarget.h"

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
    // The record is made before the number moves on, so the first request of a new pinger is the 0
    // that the tests settle.
    AddPingData();
    ++FNextPingID;
    return true;
  }
  QString AddressText() const override { return QStringLiteral("127.0.0.1"); }
  // Settles a request as answered after rtt milliseconds. The id counts within this pinger, so it
  // begins at 0 again in a host's next run.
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
          // The runner takes over the pinger and only a bare pointer stays here. After a reload it
          // serves for counting and comparing, as the pinger itself may be gone.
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
    // Asked afresh on every call, because a reload can give a host a new pinger while its monitor
    // stays the same.
    TMonitor* monitor = FRunner.MonitorOf(host);
    EXPECT_NE(monitor, nullptr);
    // The cast holds because the fixture's factory makes no other kind of pinger.
    return *static_cast<TScriptedPing*>(monitor->Ping());
  }

  // The pointer leads into samples, so the vector must outlive it. The name must match exactly
  // here, while MonitorOf also finds a host by another case. Null when the host has no sample.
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
    // Cuts each line after its first blank, which takes off the time stamp that no test can
    // foretell.
    for (const QString& line : FLines) events << line.section(u' ', 1);
    return events;
  }

  // Declared before the runner, whose factory appends to it, so the list exists before the runner
  // and outlives it.
  std::vector<TScriptedPing*> FPings;
  THeadlessRunner FRunner;
  QStringList FLines;
  QStringList FNotices;
};

TEST_F(HeadlessRunnerTest, ReloadKeepsUnchangedRunsRestartsChangedOnesAndStopsTheRest)
{
  // Each entry gives the host's name, the size of its requests and the interval in milliseconds.
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour}, {QStringLiteral("b"), 64, Hour}, {QStringLiteral("c"), 64, Hour}});
  ASSERT_EQ(FPings.size(), 3u);
  TMonitor* a = FRunner.MonitorOf(QStringLiteral("a"));
  TMonitor* b = FRunner.MonitorOf(QStringLiteral("b"));
  // Both hosts have a settled request before the reload, so the samples can show later that the
  // counts were carried over.
  PingOf(QStringLiteral("a")).Reply(0, 3);
  PingOf(QStringLiteral("b")).TimeOut(0);

  FRunner.SetHosts(
      {{QStringLiteral("A"), 64, Hour}, {QStringLiteral("b"), 100, Hour}, {QStringLiteral("d"), 64, Hour}});
  // a runs on untouched (its pinger too), b runs again with its new size, c is gone, d is new.
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("a")), a);
  // The same monitor alone would not prove that the run went on; a restart would have brought a
  // new pinger.
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("a"))->Ping(), FPings[0]);
  EXPECT_TRUE(a->Running());
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("b")), b);
  EXPECT_EQ(b->Size(), 100);
  EXPECT_EQ(FRunner.MonitorOf(QStringLiteral("c")), nullptr);
  ASSERT_NE(FRunner.MonitorOf(QStringLiteral("d")), nullptr);
  // Three for the first list and two more now; a needless restart of a would make it six.
  EXPECT_EQ(FPings.size(), 5u);  // b's new run and d

  // The number is 0 again because b's new run counts its own requests.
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
  // The last reply took 20 ms, and the sample gives it in seconds.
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
  // With a window of 1 each settled request decides alone: a lost one makes the loss 100 % and
  // raises, a reply makes it 0 % and clears.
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
  // Samples come in the order of the host list, so index 0 is a and index 1 is b, which has no
  // alert entry as no rule names it.
  ASSERT_EQ(raised[0].Alerts.size(), 1u);
  EXPECT_TRUE(raised[0].Alerts[0].Active);
  EXPECT_TRUE(raised[1].Alerts.empty());

  // The same rule read again keeps its state; a new run's reply clears it.
  FRunner.SetRules({rule});
  // An interval shorter by one millisecond is change enough to give a a new run, whose request 0
  // can then be settled. b's entry is the same and runs on.
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour - 1}, {QStringLiteral("b"), 64, Hour}});
  PingOf(QStringLiteral("a")).Reply(0, 1);
  // Two lines in all: neither setting the rule again nor restarting the host wrote one.
  ASSERT_EQ(FLines.size(), 2);
  EXPECT_EQ(Events()[1],
            QStringLiteral("alert-cleared host=a address=127.0.0.1 rule=lossy metric=loss value=0 threshold=0"));
  EXPECT_EQ(FNotices, (QStringList{QStringLiteral("a: loss alert raised"), QStringLiteral("a: loss alert cleared")}));
  EXPECT_FALSE(FRunner.Samples()[0].Alerts[0].Active);
}

// A raised rule traces the host's path for its TraceSeconds (the line and the notice say where it
// is kept); a rule with 0 traces nothing, and a host traced already gets no second trace.
TEST_F(HeadlessRunnerTest, ARaisedAlertTracesThePathForAWhile)
{
  QStringList bodies;
  // This replaces the fixture's handler, so FNotices stays empty in this test and the texts of the
  // notices are gathered instead.
  FRunner.OnNotify = [&](const QString&, const QString& body) { bodies << body; };
  std::vector<QString> started;
  TAlertTraces& traces = FRunner.Traces();
  traces.SettleMs = 0;
  // The prober's target is the address it is asked to trace, so the hop after its two routers
  // answers as the destination.
  traces.ProberFactory = [](const QHostAddress& address) {
    auto prober = std::make_unique<TScriptedProber>();
    prober->Target = address.toString();
    return prober;
  };
  traces.OnTraceStarted = [&](TPathTarget& target, const QString& host, const QString& alert) {
    started.push_back(host + u' ' + target.Destination() + u' ' + alert);
  };
  // c passes for a host that is traced already. Its event line must still tell where the path can
  // be read, though no trace starts here.
  traces.TracedElsewhere = [](const QString& host) { return host == QStringLiteral("c"); };
  // The metric is left at its default, which the event lines below show to be loss.
  const auto lossRule = [](const char* name, const char* host, uint32_t seconds) {
    TAlertRule rule;
    rule.Name = QString::fromLatin1(name);
    rule.Host = QString::fromLatin1(host);
    rule.Window = 1;
    rule.Raise = 100;
    rule.TraceSeconds = seconds;
    return rule;
  };
  FRunner.SetRules({lossRule("traced", "a", 1), lossRule("off", "b", 0), lossRule("elsewhere", "c", 60)});
  FRunner.SetHosts({{QStringLiteral("a"), 64, Hour}, {QStringLiteral("b"), 64, Hour}, {QStringLiteral("c"), 64, Hour}});
  // One lost request fills each rule's window of 1 and raises all three alerts, in the order of
  // the hosts.
  for (const char* host : {"a", "b", "c"}) PingOf(QString::fromLatin1(host)).TimeOut(0);

  ASSERT_EQ(Events().size(), 3);
  static const QRegularExpression where(
      QStringLiteral("^alert-raised host=a address=127.0.0.1 rule=traced metric=loss value=100 threshold=100"
                     " trace=\"elant-history path a --since (\\S+Z) --until (\\S+Z)\"$"));
  const QRegularExpressionMatch match = where.match(Events()[0]);
  ASSERT_TRUE(match.hasMatch()) << qPrintable(Events()[0]);
  // The range covers the trace's second, in whole seconds.
  const QDateTime since = QDateTime::fromString(match.captured(1), Qt::ISODate);
  const QDateTime until = QDateTime::fromString(match.captured(2), Qt::ISODate);
  // One second of tracing can touch two whole ones: from 10.4 to 11.4 the range runs from 10 to
  // 12.
  EXPECT_GE(since.secsTo(until), 1);
  EXPECT_LE(since.secsTo(until), 2);
  EXPECT_TRUE(bodies[0].endsWith(QStringLiteral(" Path trace: elant-history path a --since %1 --until %2")
                                     .arg(match.captured(1), match.captured(2))))
      << qPrintable(bodies[0]);
  EXPECT_FALSE(Events()[1].contains(QStringLiteral("trace=")));  // TraceSeconds 0
  EXPECT_TRUE(Events()[2].contains(QStringLiteral("trace=\"elant-history path c --since ")));

  // Only a has a trace: b's rule asks for 0 seconds and c is traced elsewhere.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].startsWith(QStringLiteral("a 127.0.0.1 rule=traced metric=loss raised=")));
  EXPECT_EQ(traces.TargetOf(QStringLiteral("b")), nullptr);
  EXPECT_EQ(traces.TargetOf(QStringLiteral("c")), nullptr);
  // The trace was started for "a" and is found as "A" too, since the case of a host's name does
  // not count.
  TPathTarget* target = traces.TargetOf(QStringLiteral("A"));
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->Running());
  // Rounds come, and after the trace's second it stops.
  QTRY_VERIFY_WITH_TIMEOUT(target->Books().Rounds() >= 1, 5000);
  // TargetOf is asked again instead of using target, which may be gone once the trace has ended.
  QTRY_VERIFY_WITH_TIMEOUT(traces.TargetOf(QStringLiteral("a")) == nullptr, 10000);
}

TEST_F(HeadlessRunnerTest, SummaryCoversTheTimeSinceThePreviousOne)
{
  // The blank in the name makes the summary put it in quotes.
  FRunner.SetHosts({{QStringLiteral("a b"), 64, Hour}});
  PingOf(QStringLiteral("a b")).Reply(0, 7);
  FRunner.WriteSummaries();
  // Nothing was sent since the first summary, so the counts are 0, and the loss and the times,
  // which have nothing to be worked out from, are written as a dash.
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
  // With an empty list the host drops out of the samples, but its counters are kept in case it is
  // named again.
  FRunner.SetHosts({});
  EXPECT_TRUE(FRunner.Samples().empty());
  FRunner.SetHosts({{QStringLiteral("A"), 64, Hour}});
  PingOf(QStringLiteral("a")).TimeOut(0);
  const std::vector<THostSample> samples = FRunner.Samples();
  ASSERT_EQ(samples.size(), 1u);
  // One request from each of the two runs, the reply from the first and the loss from the second.
  // The other spelling of the name did not make it a new host.
  EXPECT_EQ(samples[0].Counters.Requests, 2u);
  EXPECT_EQ(samples[0].Counters.Replies, 1u);
  EXPECT_EQ(samples[0].Counters.Lost, 1u);
  // The summary reads the same counters, from when the host was named again.
  FRunner.WriteSummaries();
  ASSERT_EQ(FLines.size(), 1);
  EXPECT_EQ(Events()[0], QStringLiteral("summary host=A address=127.0.0.1 sent=1 replies=0 lost=1 loss_pct=100.0 "
                                        "rtt_min_ms=- rtt_avg_ms=- rtt_max_ms=- jitter_ms=0.0"));
}

TEST(HeadlessRunnerUnresolved, AHostThatDoesNotResolveHasNoAddressAndIsNotUp)
{
  const THostLookupFunc previous = SetHostLookupFunc(
      [](const QByteArray&, uint32_t&) { return false; });  // no name resolves
  // The real pinger is needed here, because the scripted one starts without looking up a name.
  THeadlessRunner runner([] { return std::make_unique<TIcmpDllPing>(); });
  QStringList events;
  runner.OnLine = [&events](const QString& line) { events << line.section(u' ', 1); };
  runner.SetHosts({{QStringLiteral("nowhere.invalid"), 64, Hour}});
  // The name is looked up on a thread of its own; its failure follows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
  runner.WriteSummaries();
  // The lookup is replaced for the whole process, so it is put back before the first ASSERT, which
  // could leave the test early and pass the failing lookup on to later tests.
  SetHostLookupFunc(previous);
  ASSERT_EQ(events.size(), 2);
  EXPECT_TRUE(events[0].startsWith(QStringLiteral("start-failed host=nowhere.invalid address=\"\" reason=")))
      << events[0].toStdString();
  // The host keeps its summary although its run never started, with an empty address and nothing
  // sent.
  EXPECT_TRUE(events[1].startsWith(QStringLiteral("summary host=nowhere.invalid address=\"\" sent=0")))
      << events[1].toStdString();
  const std::vector<THostSample> samples = runner.Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].Address, QString());
  EXPECT_FALSE(samples[0].Up);
}

}  // namespace
