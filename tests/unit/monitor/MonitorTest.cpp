// The monitor on a scripted pinger: numbering, replies and time-outs, the no-reply rule with its
// outages, failed sends, failed starts and a second run. No network, no privileges.
#include "../../common/MonitorProbe.h"
#include "../echo/HookGuard.h"
#include "MonitorEvents.h"
#include "ScriptedPing.h"
#include "echo/HostLookup.h"
#include "echo/IcmpDllPing.h"
#include "monitor/SendTimer.h"
#include "support/Logging.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <QTest>
#include <ostream>

namespace {

// An interval whose tick never comes during a test: the test ticks through the probe instead.
constexpr uint32_t NoTick = 60000;

class Monitor : public testing::Test {
protected:
  void SetUp() override { LoggingStartup(); }
  void TearDown() override { LoggingShutdown(); }

  bool StartRun(uint32_t intervalMs = NoTick)
  {
    QString error;
    const bool started = FMonitor.Start(QStringLiteral("h"), 64, intervalMs, error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    return started;
  }
  TScriptedPing& Pinger() { return dynamic_cast<TScriptedPing&>(*FMonitor.Ping()); }
  // The log lines that name a failed request.
  QStringList FailureLines() const { return DefaultLogger->LogText.filter(QStringLiteral(" failed: ")); }

  TPingScript FScript;
  TMonitor FMonitor{[this] { return std::make_unique<TScriptedPing>(FScript); }};
  TMonitorEvents FEvents{FMonitor};
  TMonitorProbe FProbe{FMonitor};
};

// Driven by the real send tick: the first request goes out at the start, each tick moves the
// history and then sends the next number, and the numbers are the pinger's own.
TEST_F(Monitor, NumbersRequestsFromZeroOnePerSend)
{
  ASSERT_TRUE(StartRun(50));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FEvents.Sent.size() >= 6; }, 10000)) << FEvents.Sent.size();
  FMonitor.Stop();
  const size_t sent = FEvents.Sent.size();

  QStringList expected = {"marked", "started", "statistics", "sent 0"};
  for (uint32_t number = 1; number < sent; ++number) expected << "shifted" << QStringLiteral("sent %1").arg(number);
  expected << "stopped";
  EXPECT_EQ(FEvents.Trace, expected);

  const TPingDataList& records = Pinger().PingDataList();
  ASSERT_EQ(static_cast<size_t>(records.Count()), sent);
  for (uint32_t number = 0; number < sent; ++number) EXPECT_EQ(records[static_cast<int>(number)]->ID, number);
  EXPECT_EQ(FMonitor.NextNumber(), sent);
  EXPECT_EQ(FMonitor.History().LastPingSeq, static_cast<int32_t>(sent - 1));

  // Stopped: the tick sends nothing more.
  EXPECT_FALSE(FMonitor.Timer()->Enabled());
  QTest::qWait(200);
  EXPECT_EQ(FEvents.Sent.size(), sent);
}

TEST_F(Monitor, RepliesAndTimeOutsSettleTheirRequests)
{
  ASSERT_TRUE(StartRun());
  for (int i = 0; i < 3; ++i) FProbe.Tick();
  ASSERT_EQ(FEvents.Sent, (std::vector<uint32_t>{0, 1, 2, 3}));
  const int statisticsBefore = static_cast<int>(FEvents.Trace.count("statistics"));

  Pinger().Reply(0, 12);
  Pinger().TimeOut(1);
  Pinger().Reply(2, 30);

  // Request N of a run sits in slot N + 180 - (ticks so far).
  ASSERT_EQ(FEvents.Replies.size(), 2u);
  EXPECT_EQ(FEvents.Replies[0].Slot, 177);
  EXPECT_EQ(FEvents.Replies[1].Slot, 179);
  const TPingHistory& history = FMonitor.History();
  EXPECT_TRUE(history.PingArray[177]);
  EXPECT_FALSE(history.PingArray[178]);
  EXPECT_EQ(history.RTTArray[179], 30);
  EXPECT_EQ(FEvents.Trace.mid(FEvents.Trace.size() - 7),
            QStringList({"reply 0", "settled 0 replied 12", "statistics", "settled 1 lost 11010", "reply 2",
                         "settled 2 replied 30", "statistics"}));
  EXPECT_EQ(FEvents.Trace.count("statistics"), statisticsBefore + 2);

  EXPECT_EQ(history.ReceiveCount, 2);
  EXPECT_EQ(history.Min, 12);
  EXPECT_EQ(history.Max, 30);
  EXPECT_EQ(history.Total, 42);
  EXPECT_EQ(history.TotalLost(), 1);
  EXPECT_EQ(FMonitor.SendFailures(), 0u);
}

// The note stands once the last reply is the threshold (10 s at this interval) or more ago; one
// outage is told however many sends it lasts, and the reply that ends it tells how long it lasted
// and how many requests went unanswered.
TEST_F(Monitor, NoReplyNoteMarksOneOutageUntilTheNextReply)
{
  ASSERT_TRUE(StartRun(1000));
  ASSERT_EQ(FMonitor.NoReplyThreshold(), 10);
  EXPECT_FALSE(FMonitor.NoReplyNoteShown());

  const TDateTime last = Now() - 11 / SecsPerDay;
  FProbe.History().LastPacketReceived = last;
  FProbe.Tick();
  EXPECT_TRUE(FMonitor.NoReplyNoteShown());
  EXPECT_EQ(FMonitor.LastReplyTime(), last);
  ASSERT_EQ(FEvents.OutagesBegan, std::vector<TDateTime>{last});
  FProbe.Tick();
  EXPECT_TRUE(FMonitor.NoReplyNoteShown());
  EXPECT_EQ(FEvents.OutagesBegan.size(), 1u);
  EXPECT_TRUE(FEvents.OutagesEnded.empty());

  // Requests 0 to 2 are out; the reply to 2 ends the outage with 0 and 1 unanswered.
  const TDateTime before = Now();
  Pinger().Reply(2, 8);
  const TDateTime after = Now();
  ASSERT_EQ(FEvents.OutagesEnded.size(), 1u);
  EXPECT_EQ(FEvents.OutagesEnded[0].Lost, 2);
  EXPECT_GE(FEvents.OutagesEnded[0].Seconds, (before - last) * SecsPerDay);
  EXPECT_LE(FEvents.OutagesEnded[0].Seconds, (after - last) * SecsPerDay);
  FProbe.Tick();
  EXPECT_FALSE(FMonitor.NoReplyNoteShown());

  // A second outage counts its losses from the last request answered, 2.
  const TDateTime again = Now() - 20 / SecsPerDay;
  FProbe.History().LastPacketReceived = again;
  FProbe.Tick();
  ASSERT_EQ(FEvents.OutagesBegan.size(), 2u);
  EXPECT_EQ(FEvents.OutagesBegan[1], again);
  const TDateTime secondBefore = Now();
  Pinger().Reply(4, 8);
  const TDateTime secondAfter = Now();
  ASSERT_EQ(FEvents.OutagesEnded.size(), 2u);
  EXPECT_EQ(FEvents.OutagesEnded[1].Lost, 1);
  EXPECT_GE(FEvents.OutagesEnded[1].Seconds, (secondBefore - again) * SecsPerDay);
  EXPECT_LE(FEvents.OutagesEnded[1].Seconds, (secondAfter - again) * SecsPerDay);
}

// A request that cannot be sent is settled as lost at once and counted; the run goes on. The log
// names the first failure of each run only.
TEST_F(Monitor, FailedSendIsCountedAndLoggedOncePerRun)
{
  FScript.FailingSends = {1, 2};
  ASSERT_TRUE(StartRun());
  for (int i = 0; i < 3; ++i) FProbe.Tick();

  EXPECT_EQ(FEvents.Sent, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(FEvents.Failed, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(FEvents.FailureMessages, QStringList({TScriptedPing::SendFailure, TScriptedPing::SendFailure}));
  EXPECT_EQ(FMonitor.SendFailures(), 2u);
  EXPECT_TRUE(FMonitor.Running());
  EXPECT_TRUE(FMonitor.Timer()->Enabled());
  // Each failure: told, settled as lost (status -1), then counted as sent.
  const qsizetype at = FEvents.Trace.indexOf("failed 1");
  ASSERT_GE(at, 0);
  EXPECT_EQ(FEvents.Trace.mid(at, 3), QStringList({"failed 1", "settled 1 lost -1", "sent 1"}));
  ASSERT_EQ(FEvents.Settled.size(), 2u);
  EXPECT_EQ(FEvents.Settled[1].Number, 2u);
  EXPECT_FALSE(FEvents.Settled[1].Replied);

  const QStringList lines = FailureLines();
  ASSERT_EQ(lines.size(), 1) << qPrintable(DefaultLogger->GetLogText());
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" h: request 1 failed: Network is unreachable")))
      << qPrintable(lines[0]);

  // The next run counts and logs afresh.
  FMonitor.Stop();
  ASSERT_TRUE(StartRun());
  FProbe.Tick();
  EXPECT_EQ(FMonitor.SendFailures(), 1u);
  EXPECT_EQ(FailureLines().size(), 2);
}

// The second run gets a new pinger: numbers from 0 again, and statistics of its own. A reply to
// the first run that comes after its stop still counts for it.
TEST_F(Monitor, StopThenStartRestartsNumberingAndStatistics)
{
  FScript.FailingSends = {3};
  ASSERT_TRUE(StartRun());
  for (int i = 0; i < 3; ++i) FProbe.Tick();
  Pinger().Reply(0, 7);
  Pinger().Reply(1, 9);
  FMonitor.Stop();
  EXPECT_FALSE(FMonitor.Running());
  EXPECT_FALSE(Pinger().Active());
  Pinger().Reply(2, 40);
  EXPECT_EQ(FMonitor.History().ReceiveCount, 3);
  EXPECT_EQ(FMonitor.History().Max, 40);
  EXPECT_EQ(FMonitor.SendFailures(), 1u);

  FEvents.Sent.clear();
  ASSERT_TRUE(StartRun());
  EXPECT_EQ(FScript.Made, 2);
  EXPECT_EQ(FEvents.Sent, std::vector<uint32_t>{0});
  EXPECT_EQ(FMonitor.NextNumber(), 1u);
  EXPECT_EQ(FMonitor.SendFailures(), 0u);
  const TPingHistory& history = FMonitor.History();
  EXPECT_EQ(history.ReceiveCount, 0);
  EXPECT_EQ(history.Total, 0);
  EXPECT_EQ(history.Min, TPingHistory::RTTLimit);
  EXPECT_EQ(history.Max, 0);
  EXPECT_EQ(history.LastPingSeq, 0);

  FProbe.Tick();
  Pinger().Reply(1, 20);
  EXPECT_EQ(history.ReceiveCount, 1);
  EXPECT_EQ(history.Min, 20);
  EXPECT_EQ(history.Max, 20);
  EXPECT_EQ(history.Total, 20);
  EXPECT_EQ(history.TotalLost(), 1);
  EXPECT_EQ(FEvents.Settled.back().Number, 1u);
}

struct TFailedStartCase {
  const char* Name;
  bool EchoPinger;  // the program's pinger, else one whose Start refuses with Error as its reason
  const char* Host;
  const char* Error;
};

void PrintTo(const TFailedStartCase& c, std::ostream* out)
{
  *out << c.Name;
}

class MonitorStart : public testing::TestWithParam<TFailedStartCase> {};

// A run that cannot begin is an answer, false with the reason, and never a message box; the
// run-start mark is made all the same.
TEST_P(MonitorStart, FailsWithTheErrorAndNoBox)
{
  const TFailedStartCase& c = GetParam();
  // The echo pinger's refusals here depend on the echo engine being closed, as it is in this run.
  if (c.EchoPinger && IcmpAvailable) GTEST_SKIP() << "the echo engine is open in this process";
  std::vector<QString> boxes;
  const THookGuard<TMessageBoxFunc> boxHook(SetMessageBoxFunc, [&](QWidget*, const QString& text, const QString&, int) {
    boxes.push_back(text);
    return IDOK;
  });
  // No name goes out of the process.
  const THookGuard<THostLookupFunc> lookupHook(SetHostLookupFunc, [](const QByteArray&, uint32_t&) { return false; });

  TPingScript script;
  script.StartSucceeds = false;
  script.StartFailure = QString::fromLatin1(c.Error);
  TMonitor::TPingFactory factory;
  if (!c.EchoPinger) factory = [&] { return std::make_unique<TScriptedPing>(script); };
  TMonitor monitor(factory);
  TMonitorEvents events(monitor);
  QString error = QStringLiteral("left from before");
  EXPECT_FALSE(monitor.Start(QString::fromLatin1(c.Host), 64, 1000, error));
  EXPECT_EQ(error, QString::fromLatin1(c.Error));
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(monitor.Running());
  EXPECT_FALSE(monitor.Timer()->Enabled());
  EXPECT_EQ(events.Trace, QStringList{"marked"});
  EXPECT_EQ(monitor.NextNumber(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fails, MonitorStart,
                         testing::Values(TFailedStartCase{"PingerRefuses", false, "h", ""},
                                         TFailedStartCase{"PingerSaysWhy", false, "h", "Network is down"},
                                         TFailedStartCase{"NoIcmpHandle", true, "127.0.0.1", ""},
                                         TFailedStartCase{"NoIpv6", true, "::1", "IPv6 is not available here."}),
                         [](const testing::TestParamInfo<TFailedStartCase>& row) { return row.param.Name; });

}  // namespace
