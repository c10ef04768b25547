// Two monitors in one process, each pinging a host of its own inside the test host: the responder
// answers each address by its own rule (--for), with its own delay and its own losses. Each
// monitor's statistics and settled requests must be exactly those of its own host's record, which
// they could not be if a reply ever reached the other monitor. Only 127.0.0.1, 127.0.0.2 and ::1
// inside the host's namespace are pinged.
#include "../../common/ResponderLog.h"
#include "../echo/EngineHost.h"
#include "MonitorEvents.h"
#include "echo/IcmpDllPing.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Requests = 60;

struct TMonitorSide {
  const char* Address;
  uint32_t IntervalMs;
  double DelayMs;       // of every reply the host sends
  const char* Actions;  // the host's rule, repeated: a reply after DelayMs or a drop
};

struct TPairCase {
  const char* Name;
  TMonitorSide A;
  TMonitorSide B;
};

void PrintTo(const TPairCase& c, std::ostream* out)
{
  *out << c.Name;
}

class MonitorPair : public testing::TestWithParam<TPairCase> {
protected:
  void SetUp() override { REQUIRE_ENGINE_HOST(); }
  void TearDown() override
  {
    if (EngineHost().Host) EngineHost().Host->StopResponder();
  }
  TTestHost& Host() { return *EngineHost().Host; }

  // Every request of the monitor settled once, as its own host's record says: replied with the
  // time the host really held it (within the millisecond, as the engine tests allow), or timed out
  // where the host dropped it; the history's statistics are those replies and losses exactly.
  void CheckAgainstHost(const TMonitor& monitor, const TMonitorEvents& events, const TMonitorSide& side,
                        const std::vector<THostRequest>& record, const std::map<uint64_t, int64_t>& heldUs)
  {
    SCOPED_TRACE(side.Address);
    // The stop comes from the main thread's event of the last request; the scheduler's thread may
    // have sent one more before it took effect, and the run is told of that one too.
    const auto sent = static_cast<uint32_t>(events.Sent.size());
    ASSERT_GE(sent, Requests);
    ASSERT_EQ(record.size(), sent);
    std::vector<uint32_t> numbers(sent);
    for (uint32_t i = 0; i < sent; ++i) numbers[i] = i;
    EXPECT_EQ(events.Sent, numbers);
    EXPECT_EQ(monitor.SendFailures(), 0u);

    std::map<uint32_t, TMonitorEvents::TSettled> settled;
    for (const TMonitorEvents::TSettled& s : events.Settled)
      EXPECT_TRUE(settled.emplace(s.Number, s).second) << "request " << s.Number << " settled twice";
    ASSERT_EQ(settled.size(), sent);

    int32_t answered = 0, dropped = 0, minRtt = TPingHistory::RTTLimit, maxRtt = 0;
    int64_t totalRtt = 0;
    for (uint32_t number = 0; number < sent; ++number) {
      const TMonitorEvents::TSettled& s = settled.at(number);
      const THostRequest& request = record[number];
      if (request.Dropped) {
        ++dropped;
        EXPECT_FALSE(s.Replied) << "request " << number << " was dropped by its host";
        EXPECT_EQ(s.Status, IP_REQ_TIMED_OUT) << "request " << number;
        continue;
      }
      ++answered;
      ASSERT_TRUE(s.Replied) << "request " << number << " was answered by its host";
      ASSERT_EQ(heldUs.count(request.Arrival), 1u) << "no reply logged for request " << number;
      const double held = static_cast<double>(heldUs.at(request.Arrival)) / 1000.0;
      EXPECT_GE(held, side.DelayMs) << "request " << number;
      EXPECT_NEAR(s.Rtt, held, 1.0) << "request " << number;
      minRtt = std::min(minRtt, s.Rtt);
      maxRtt = std::max(maxRtt, s.Rtt);
      totalRtt += s.Rtt;
    }
    // Both kinds of outcome are in every run.
    EXPECT_GT(dropped, 0);
    EXPECT_GT(answered, dropped);

    ASSERT_EQ(events.Replies.size(), static_cast<size_t>(answered));
    for (const TMonitorEvents::TReply& reply : events.Replies) {
      EXPECT_GT(reply.Slot, 0) << "request " << reply.Number;
      EXPECT_EQ(reply.Rtt, settled.at(reply.Number).Rtt) << "request " << reply.Number;
    }
    const TPingHistory& history = monitor.History();
    EXPECT_EQ(history.ReceiveCount, answered);
    EXPECT_EQ(history.Min, minRtt);
    EXPECT_EQ(history.Max, maxRtt);
    EXPECT_EQ(history.Total, totalRtt);
    // The losses counted are the drops up to the latest reply.
    const uint32_t latest = events.Replies.back().Number;
    EXPECT_EQ(history.LastSequenceNumberReceived, static_cast<int32_t>(latest));
    const auto lostBefore = std::count_if(record.begin(), record.begin() + latest,
                                          [](const THostRequest& request) { return request.Dropped; });
    EXPECT_EQ(history.TotalLost(), lostBefore);
  }
};

// Each run is stopped by its Requests-th request's event; meanwhile the two send on their own ticks, so their
// requests interleave. The hosts answer within 30 ms; what they drop settles at the time-out.
TEST_P(MonitorPair, EachMonitorCountsOnlyItsOwnHost)
{
  const TPairCase& c = GetParam();
  for (const TMonitorSide* side : {&c.A, &c.B})
    if (std::string(side->Address).find(':') != std::string::npos && !Icmp6Available)
      GTEST_SKIP() << "no IPv6 in the test host";
  Host().StartResponder(
      {"--for", std::string(c.A.Address) + "=" + c.A.Actions, "--for", std::string(c.B.Address) + "=" + c.B.Actions});

  TMonitor a, b;
  TMonitorEvents eventsA(a), eventsB(b);
  for (TMonitor* monitor : {&a, &b})
    QObject::connect(monitor, &TMonitor::RequestSent, monitor, [monitor](uint32_t number) {
      if (number + 1 == Requests) monitor->Stop();
    });
  QString error;
  ASSERT_TRUE(a.Start(QString::fromLatin1(c.A.Address), 64, c.A.IntervalMs, error)) << qPrintable(error);
  ASSERT_TRUE(b.Start(QString::fromLatin1(c.B.Address), 64, c.B.IntervalMs, error)) << qPrintable(error);
  EXPECT_EQ(a.Address(), QString::fromLatin1(c.A.Address));
  EXPECT_EQ(b.Address(), QString::fromLatin1(c.B.Address));

  const int patienceMs = static_cast<int>(Requests * std::max(c.A.IntervalMs, c.B.IntervalMs) +
                                          TIcmpDllPing::EchoTimeout + 20000);
  const auto allSettled = [](const TMonitorEvents& events) {
    return events.Settled.size() >= Requests && events.Settled.size() == events.Sent.size();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSettled(eventsA) && allSettled(eventsB); }, patienceMs))
      << eventsA.Settled.size() << " and " << eventsB.Settled.size() << " settled";
  // Anything that would come twice comes now.
  QTest::qWait(100);
  EXPECT_FALSE(a.Running());
  EXPECT_FALSE(b.Running());

  const std::vector<std::string> log = Host().RequestLog();
  EXPECT_EQ(log.size(), eventsA.Sent.size() + eventsB.Sent.size());
  const std::vector<THostRequest> recordA = HostRecord(log, c.A.Address);
  const std::vector<THostRequest> recordB = HostRecord(log, c.B.Address);
  // The two runs overlapped: in order of arrival the hosts alternate many times.
  int alternations = 0;
  for (size_t i = 1; i < log.size(); ++i) alternations += Field(log[i], "to") != Field(log[i - 1], "to") ? 1 : 0;
  EXPECT_GE(alternations, static_cast<int>(Requests / 2));

  const std::map<uint64_t, int64_t> held = Host().HeldMicroseconds();
  CheckAgainstHost(a, eventsA, c.A, recordA, held);
  CheckAgainstHost(b, eventsB, c.B, recordB, held);
}

// A answers after 5 ms and drops every fifth request, B after 30 ms and drops every third; their
// intervals differ, so that their sends drift past each other.
INSTANTIATE_TEST_SUITE_P(
    Pairs, MonitorPair,
    testing::Values(TPairCase{"TwoIpv4Hosts", {"127.0.0.1", 50, 5, "5x4,drop"}, {"127.0.0.2", 65, 30, "30x2,drop"}},
                    TPairCase{"Ipv4AndIpv6", {"127.0.0.1", 50, 5, "5x4,drop"}, {"::1", 65, 30, "30x2,drop"}}),
    [](const testing::TestParamInfo<TPairCase>& row) { return row.param.Name; });

}  // namespace
