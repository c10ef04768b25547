// The history of a monitor that pings a test host: a host that falls silent for long enough to
// be an outage by the no-reply rule. What the store wrote, and what the queries make of it, must
// be exactly the host's own record: which requests it dropped, and how long it held the others.
// The process enters the test host before the echo engine opens, as the monitor pair tests do;
// without root the test skips (exit code 77).
#include "../../common/ResponderLog.h"
#include "../../common/TestHostRun.h"
#include "../echo/EngineHost.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"
#include "history/HistoryDb.h"
#include "history/HistoryOutages.h"
#include "history/HistoryQuery.h"
#include "history/HistoryStats.h"
#include "history/HistoryStore.h"
#include "monitor/Monitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Every 100 ms; the host answers after 0.3 ms (a host on the LAN) except request 3 and the 120
// requests from 10 on (12 s without a reply: an outage, the rule asking for 10 s at this
// interval).
constexpr uint32_t IntervalMs = 100;
constexpr uint32_t Requests = 150;
constexpr double DelayMs = 0.3;
const char* const Schedule = "0.3x3,drop,0.3x6,dropx120,0.3x20";
constexpr uint32_t FirstSilent = 10;
constexpr uint32_t Silent = 120;

class HistoryHost : public testing::Test {
protected:
  void SetUp() override { REQUIRE_ENGINE_HOST(); }
  void TearDown() override
  {
    if (EngineHost().Host) EngineHost().Host->StopResponder();
  }
  TTestHost& Host() { return *EngineHost().Host; }
  QString DbPath() const { return FDir.filePath(QStringLiteral("history.db")); }

  QTemporaryDir FDir;
};

TEST_F(HistoryHost, OutageAndRoundTripsAreThoseOfTheHost)
{
  Host().StartResponder({"--schedule", Schedule, "--delay", "0.3"});

  THistoryStore store(DbPath(), 30);
  TMonitor monitor;
  store.Watch(monitor);
  uint32_t settled = 0, sent = 0;
  // The stop comes from the main thread's event of the last request; the scheduler's thread may
  // have sent one more before it took effect, and the run is told of that one too.
  QObject::connect(&monitor, &TMonitor::RequestSent, &monitor, [&monitor, &sent](uint32_t number) {
    ++sent;
    if (number + 1 == Requests) monitor.Stop();
  });
  QObject::connect(&monitor, &TMonitor::RequestSettled, &monitor,
                   [&settled](uint32_t, bool, int32_t, int32_t) { ++settled; });
  QString error;
  ASSERT_TRUE(monitor.Start(QStringLiteral("127.0.0.1"), 64, IntervalMs, error)) << qPrintable(error);

  const int patienceMs = static_cast<int>(Requests * IntervalMs + TIcmpDllPing::EchoTimeout + 20000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled >= Requests && settled == sent; }, patienceMs))
      << settled << " settled";
  QTest::qWait(100);  // anything that would come twice comes now
  EXPECT_FALSE(monitor.Running());
  ASSERT_GE(sent, Requests);
  EXPECT_EQ(settled, sent);
  EXPECT_EQ(monitor.SendFailures(), 0u);
  store.Writer().Flush();
  ASSERT_FALSE(store.HasFailed()) << qPrintable(store.FailureMessage());

  // The host's record: one request a line, numbered in order of arrival, which is the monitor's
  // order of sending.
  const std::vector<std::string> log = Host().RequestLog();
  ASSERT_EQ(log.size(), sent);
  std::vector<bool> dropped;
  for (const std::string& line : log) {
    EXPECT_EQ(Field(line, "n"), std::to_string(dropped.size())) << line;
    dropped.push_back(Field(line, "action") == "drop");
  }
  int64_t droppedCount = 0;
  for (uint32_t number = 0; number < sent; ++number) {
    const bool silent = number == 3 || (number >= FirstSilent && number < FirstSilent + Silent);
    if (number < Requests) {
      EXPECT_EQ(dropped[number], silent) << "request " << number;  // the schedule did what it says
    }
    droppedCount += dropped[number] ? 1 : 0;
  }
  const std::map<uint64_t, int64_t> heldUs = Host().HeldMicroseconds();

  THistoryDb db(DbPath(), THistoryDb::om_Existing);
  const THistoryRange range = LoadRange(db, QStringLiteral("127.0.0.1"), INT64_MIN, INT64_MAX);
  ASSERT_EQ(range.Runs.size(), 1u);
  EXPECT_EQ(range.Runs[0].IntervalMs, IntervalMs);
  ASSERT_EQ(range.Samples.size(), sent);
  std::map<uint32_t, THistorySample> byNumber;
  for (const THistorySample& sample : range.Samples)
    EXPECT_TRUE(byNumber.emplace(sample.Request, sample).second) << "request " << sample.Request << " twice";
  ASSERT_EQ(byNumber.size(), sent);
  ASSERT_EQ(byNumber.rbegin()->first, sent - 1);

  int64_t previousSentMs = INT64_MIN;
  int64_t heldSumUs = 0;
  int64_t heldCount = 0;
  for (const auto& [number, sample] : byNumber) {
    EXPECT_GT(sample.SentMs, previousSentMs) << "request " << number;
    previousSentMs = sample.SentMs;
    if (dropped[number]) {
      EXPECT_TRUE(sample.Lost()) << "request " << number << " was dropped by the host";
      continue;
    }
    ASSERT_FALSE(sample.Lost()) << "request " << number << " was answered by the host";
    ASSERT_EQ(heldUs.count(number), 1u) << "no reply logged for request " << number;
    const int64_t held = heldUs.at(number);
    EXPECT_GE(static_cast<double>(held) / 1000.0, DelayMs) << "request " << number;
    // Kept to the µs: the round trip holds the host's own hold, both timed by kernel stamps on
    // one clock, and the way there and back adds at most a little.
    EXPECT_GE(sample.Rtt, held - 1) << "request " << number;
    EXPECT_LE(sample.Rtt, held + 1000) << "request " << number;
    heldSumUs += held;
    ++heldCount;
  }

  const THistoryStats stats = ComputeStats(range.Samples);
  EXPECT_EQ(stats.Requests, static_cast<int64_t>(sent));
  EXPECT_EQ(stats.Lost, droppedCount);
  // What elant-history stats shows of a host held at 0.3 ms: 0.3 ms and a little, not 0 or 1.
  const double heldAverageMs = static_cast<double>(heldSumUs) / static_cast<double>(heldCount) / 1000.0;
  EXPECT_GE(stats.AverageMs, heldAverageMs - 0.001);
  EXPECT_LE(stats.AverageMs, heldAverageMs + 0.25);

  // One outage: the long silence, from the send of its first dropped request to the send of the
  // first answered one after it; the single drop before it is no outage.
  const std::vector<THistoryOutage> outages = FindOutages(range);
  ASSERT_EQ(outages.size(), 1u);
  const THistoryOutage& outage = outages[0];
  EXPECT_EQ(outage.StartMs, byNumber.at(FirstSilent).SentMs);
  EXPECT_EQ(outage.EndMs, byNumber.at(FirstSilent + Silent).SentMs);
  EXPECT_EQ(outage.Lost, static_cast<int64_t>(Silent));
  EXPECT_FALSE(outage.Open);
  EXPECT_EQ(outage.RunIndex, 0u);
  EXPECT_GE(outage.Seconds(), 10.0);
}

}  // namespace

// Enters a test host of its own (datagram socket) before the echo engine opens, as the program
// opens it at start-up; replies are read by this thread's loop.
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RunTestsInTestHost(true, sk_Datagram);
}
