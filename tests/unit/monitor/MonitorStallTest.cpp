// A main thread held up for two seconds in one of the monitor's own event handlers does not hold
// the sends back: the requests keep reaching the test host on their schedule meanwhile, as the
// host's kernel stamped their arrival, and afterwards the monitor tells every one of them, in
// order, with its reply. Only 127.0.0.1 inside the test host's namespace is pinged.
#include "../../common/ResponderLog.h"
#include "../echo/EngineHost.h"
#include "MonitorEvents.h"
#include "support/ClockNs.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Requests = 90;
constexpr uint32_t IntervalMs = 50;
constexpr int64_t StallMs = 2000;
constexpr uint32_t StallAt = 10;  // the handler of this request's RequestSent holds the thread

TEST(MonitorPairMainThreadStall, SendsKeepTheirScheduleWhileTheMainThreadIsHeldUp)
{
  REQUIRE_ENGINE_HOST();
  REQUIRE_IPV4("the host's log names 127.0.0.1");
  EngineHost().Host->StartResponder({"--for", "127.0.0.1=1"});

  TMonitor monitor;
  TMonitorEvents events(monitor);
  int64_t stallBeganNs = 0, stallEndedNs = 0;  // CLOCK_REALTIME, as the host's stamps
  QObject::connect(&monitor, &TMonitor::RequestSent, &monitor, [&](uint32_t number) {
    if (number == StallAt) {
      stallBeganNs = ClockNs(CLOCK_REALTIME);
      QThread::msleep(StallMs);
      stallEndedNs = ClockNs(CLOCK_REALTIME);
    }
    if (number + 1 == Requests) monitor.Stop();
  });
  QString error;
  ASSERT_TRUE(monitor.Start(QStringLiteral("127.0.0.1"), 64, IntervalMs, error)) << qPrintable(error);
  ASSERT_TRUE(monitor.SendsOffMainThread());
  // A main thread that runs behind (a busy machine) hears of the last request after the scheduler
  // has sent a few more: those went out before the stop, and are told and settled too.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !monitor.Running() && events.Sent.size() >= Requests && events.Settled.size() == events.Sent.size();
      },
      60000))
      << events.Sent.size() << " told, " << events.Settled.size() << " settled";
  QTest::qWait(100);
  EngineHost().Host->StopResponder();

  // The monitor told every request once, in order, and each was answered.
  for (uint32_t k = 0; k < events.Sent.size(); ++k) EXPECT_EQ(events.Sent[k], k);
  for (const TMonitorEvents::TSettled& s : events.Settled) EXPECT_TRUE(s.Replied) << s.Number;

  // What the host saw meanwhile: the requests that arrived well inside the stall, and the spacing
  // between them.
  std::vector<int64_t> arrivals;
  for (const std::string& line : EngineHost().Host->RequestLog()) {
    if (Field(line, "to") != "127.0.0.1") continue;
    const int64_t rx = std::stoll(Field(line, "rx_ns"));
    ASSERT_NE(rx, 0) << "no receive stamp: " << line;
    arrivals.push_back(rx);
  }
  ASSERT_EQ(arrivals.size(), events.Sent.size()) << "requests the host saw against requests told";
  const int64_t intervalNs = int64_t{IntervalMs} * 1'000'000;
  std::vector<int64_t> inside;
  for (const int64_t rx : arrivals)
    if (rx > stallBeganNs + intervalNs && rx < stallEndedNs - intervalNs) inside.push_back(rx);
  // A held-up sender would have sent none there (and one burst after).
  const auto expected = static_cast<size_t>((stallEndedNs - stallBeganNs - 2 * intervalNs) / intervalNs);
  EXPECT_GE(inside.size() + 2, expected) << "requests that reached the host during the stall";
  std::vector<int64_t> gaps;
  for (size_t k = 1; k < inside.size(); ++k) gaps.push_back(inside[k] - inside[k - 1]);
  ASSERT_FALSE(gaps.empty());
  std::sort(gaps.begin(), gaps.end());
  const int64_t median = gaps[gaps.size() / 2];
  EXPECT_NEAR(static_cast<double>(median), static_cast<double>(intervalNs), 2e6) << "median spacing in ns";
}

// A stop while the main thread has not yet heard of the requests the scheduler's thread sent:
// each of those is still told, and settled, for the run it went out in; the host's log is the
// record of what went out.
TEST(MonitorPairMainThreadStall, RequestsSentBeforeAStopAreToldAfterIt)
{
  REQUIRE_ENGINE_HOST();
  REQUIRE_IPV4("the host's log names 127.0.0.1");
  EngineHost().Host->StartResponder({"--for", "127.0.0.1=1"});

  TMonitor monitor;
  TMonitorEvents events(monitor);
  QObject::connect(&monitor, &TMonitor::RequestSent, &monitor, [&](uint32_t number) {
    if (number != 5 || !monitor.Running()) return;
    QThread::msleep(300);  // the sends go on meanwhile, their notes wait for this thread
    monitor.Stop();
  });
  QString error;
  ASSERT_TRUE(monitor.Start(QStringLiteral("127.0.0.1"), 64, 20, error)) << qPrintable(error);
  ASSERT_TRUE(monitor.SendsOffMainThread());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.Running(); }, 30000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return events.Sent.size() > 6 && events.Settled.size() == events.Sent.size(); }, 10000))
      << events.Sent.size() << " told, " << events.Settled.size() << " settled";
  QTest::qWait(200);
  EngineHost().Host->StopResponder();

  size_t arrived = 0;
  for (const std::string& line : EngineHost().Host->RequestLog())
    if (Field(line, "to") == "127.0.0.1") ++arrived;
  ASSERT_EQ(events.Sent.size(), arrived) << "requests told against requests the host saw";
  for (uint32_t k = 0; k < arrived; ++k) EXPECT_EQ(events.Sent[k], k);
  ASSERT_EQ(events.Settled.size(), arrived);
  for (const TMonitorEvents::TSettled& s : events.Settled) EXPECT_TRUE(s.Replied) << s.Number;
}

// A restart right after the stop, before the main thread has heard of what the scheduler's thread
// sent: the stopped run is told every request it sent, as the host saw them, before the new run
// begins, and the new run numbers from 0 again.
TEST(MonitorPairMainThreadStall, RequestsSentBeforeARestartAreToldBeforeIt)
{
  REQUIRE_ENGINE_HOST();
  REQUIRE_IPV4("the host's log names 127.0.0.1");
  EngineHost().Host->StartResponder({"--for", "127.0.0.1=1"});

  TMonitor monitor;
  TMonitorEvents events(monitor);
  size_t toldBeforeRestart = 0;
  QString error;
  QObject::connect(&monitor, &TMonitor::RequestSent, &monitor, [&](uint32_t number) {
    if (number != 5 || toldBeforeRestart != 0) return;
    QThread::msleep(300);  // the sends go on meanwhile, their notes wait for this thread
    monitor.Stop();
    const qsizetype told = events.Trace.size();
    // An hour's interval: the new run sends its first request and no other.
    if (!monitor.Start(QStringLiteral("127.0.0.1"), 64, 3600000, error)) return;
    // Everything of the old run came before the new run's mark.
    const qsizetype mark = events.Trace.indexOf(QStringLiteral("marked"), told);
    for (qsizetype k = 0; k < mark; ++k)
      if (events.Trace[k].startsWith(QStringLiteral("sent "))) ++toldBeforeRestart;
  });
  ASSERT_TRUE(monitor.Start(QStringLiteral("127.0.0.1"), 64, 20, error)) << qPrintable(error);
  ASSERT_TRUE(monitor.SendsOffMainThread());
  ASSERT_TRUE(QTest::qWaitFor([&] { return toldBeforeRestart != 0; }, 30000)) << qPrintable(error);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.Sent.size() == toldBeforeRestart + 1; }, 10000))
      << events.Sent.size() << " told, " << toldBeforeRestart << " before the restart";
  QTest::qWait(300);
  monitor.Stop();
  EngineHost().Host->StopResponder();

  size_t arrived = 0;
  for (const std::string& line : EngineHost().Host->RequestLog())
    if (Field(line, "to") == "127.0.0.1") ++arrived;
  EXPECT_GT(toldBeforeRestart, 6u) << "requests sent while the main thread was held up";
  ASSERT_EQ(toldBeforeRestart + 1, arrived) << "requests told against requests the host saw";
  ASSERT_EQ(events.Sent.size(), arrived);
  for (uint32_t k = 0; k < toldBeforeRestart; ++k) EXPECT_EQ(events.Sent[k], k);
  EXPECT_EQ(events.Sent.back(), 0u) << "the new run's first request";
}

}  // namespace
