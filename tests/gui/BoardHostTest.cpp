// The board against a test host: two rows, each pinging a host of its own inside the namespace
// (the responder's --for makes 127.0.0.1 and 127.0.0.2 answer by rules of their own, with their
// own delays and losses). Each row's cells and graph must be exactly what its own host's record
// says. The process enters the test host before the echo engine opens, as the monitor pair tests
// do; without root the test skips (exit code 77).
#include "../common/ResponderLog.h"
#include "../common/TestHostRun.h"
#include "../unit/echo/EngineHost.h"
#include "app/BoardModel.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"
#include "monitor/Monitor.h"
#include "service/MonitorCounters.h"
#include "settings/BoardRows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Requests = 40;
constexpr int32_t IntervalMs = 50;

struct TBoardHost {
  const char* Address;
  double DelayMs;
  const char* Actions;  // the host's rule, repeated
};

class BoardHost : public testing::Test {
protected:
  void SetUp() override { REQUIRE_ENGINE_HOST(); }
  void TearDown() override
  {
    if (EngineHost().Host) EngineHost().Host->StopResponder();
  }
  TTestHost& Host() { return *EngineHost().Host; }

  QString Text(const TBoardModel& model, int row, int column) const
  {
    return model.data(model.index(row, column)).toString();
  }

  // The row's cells and graph against its host's record.
  void CheckRow(const TBoardModel& model, int row, const TBoardHost& host, const std::vector<THostRequest>& record,
                const std::map<uint64_t, int64_t>& heldUs)
  {
    SCOPED_TRACE(host.Address);
    const TMonitor& monitor = model.Monitor(row);
    ASSERT_GE(record.size(), Requests);
    const auto sent = static_cast<uint32_t>(record.size());
    EXPECT_EQ(Text(model, row, TBoardModel::col_State), QStringLiteral("Stopped"));
    EXPECT_EQ(Text(model, row, TBoardModel::col_Sent), QString::number(record.size()));
    EXPECT_EQ(monitor.SendFailures(), 0u);

    int32_t answered = 0;
    int64_t latest = -1;
    for (uint32_t number = 0; number < sent; ++number)
      if (!record[number].Dropped) {
        ++answered;
        latest = number;
      }
    ASSERT_GE(latest, 0);
    const int64_t lostBefore = std::count_if(record.begin(), record.begin() + latest,
                                             [](const THostRequest& request) { return request.Dropped; });
    ASSERT_GT(lostBefore, 0);  // the rule drops some, so that the percentage says something
    const TPingHistory& history = monitor.History();
    EXPECT_EQ(history.ReceiveCount, answered);
    EXPECT_EQ(history.LastSequenceNumberReceived, latest);
    EXPECT_EQ(Text(model, row, TBoardModel::col_TotalLoss), QStringLiteral("%1%").arg(lostBefore * 100 / (latest + 1)));

    // The newest reply's time as the host really held it: to a tenth of a millisecond below
    // 10 ms, whole ms from there. The way there and back adds a little to the hold.
    ASSERT_EQ(heldUs.count(record[static_cast<size_t>(latest)].Arrival), 1u);
    const double held = static_cast<double>(heldUs.at(record[static_cast<size_t>(latest)].Arrival)) / 1000.0;
    EXPECT_GE(held, host.DelayMs);
    QString lastRtt = Text(model, row, TBoardModel::col_LastRTT);
    ASSERT_TRUE(lastRtt.endsWith(QStringLiteral(" ms"))) << qPrintable(lastRtt);
    const bool tenths = host.DelayMs < 9;
    EXPECT_EQ(lastRtt.contains(u'.'), tenths) << qPrintable(lastRtt);
    bool ok = false;
    const double shown = lastRtt.chopped(3).toDouble(&ok);
    ASSERT_TRUE(ok) << qPrintable(lastRtt);
    EXPECT_GE(shown, held - (tenths ? 0.05 : 0.5));
    EXPECT_LE(shown, held + (tenths ? 0.5 : 1.0));

    // The metrics' round-trip sum over their count: the hosts' holds to the µs.
    const auto* attached = monitor.findChild<TMonitorCounters*>();
    ASSERT_NE(attached, nullptr) << "the board attaches the metrics counters to every row";
    const THostCounters& counters = attached->Counters;
    ASSERT_EQ(counters.Replies, static_cast<uint64_t>(answered));
    double heldSum = 0;
    for (uint32_t number = 0; number < sent; ++number)
      if (!record[number].Dropped) heldSum += static_cast<double>(heldUs.at(record[number].Arrival)) / 1e6;
    EXPECT_GE(counters.RttSumSeconds, heldSum - answered * 1e-6);
    EXPECT_LE(counters.RttSumSeconds / answered, heldSum / answered + (tenths ? 0.00025 : 0.001));

    // The graph: request n in slot n + 180 - LastPingSeq, marked exactly where the host answered.
    EXPECT_EQ(history.LastPingSeq, static_cast<int32_t>(sent - 1));
    for (int32_t slot = 1; slot <= TPingHistory::SlotCount; ++slot) {
      const int32_t number = slot - TPingHistory::SlotCount + history.LastPingSeq;
      const bool hostAnswered = number >= 0 && number < static_cast<int32_t>(sent) &&
                                !record[static_cast<size_t>(number)].Dropped;
      EXPECT_EQ(history.PingArray[static_cast<size_t>(slot)], hostAnswered)
          << "slot " << slot << ", request " << number;
    }
  }
};

// Both rows at 50 ms, spread over the interval by StartAll; each stops itself at its 40th
// request. The dropped requests settle at the engine's time-out.
TEST_F(BoardHost, EachRowShowsItsOwnHost)
{
  const TBoardHost hosts[] = {{"127.0.0.1", 0.3, "0.3x4,drop"}, {"127.0.0.2", 30, "30x2,drop"}};
  Host().StartResponder({"--for", std::string(hosts[0].Address) + "=" + hosts[0].Actions, "--for",
                         std::string(hosts[1].Address) + "=" + hosts[1].Actions});

  TBoardModel model;
  std::vector<uint32_t> settled(std::size(hosts), 0), sent(std::size(hosts), 0);
  for (size_t i = 0; i < std::size(hosts); ++i) {
    const int row = model.AddRow(TBoardRow{QString::fromLatin1(hosts[i].Address), 64, IntervalMs});
    ASSERT_EQ(row, static_cast<int>(i));
    TMonitor* monitor = &model.Monitor(row);
    // The stop comes from the main thread's event of the last request; the scheduler's thread may
    // have sent one more before it took effect, and the row is told of that one too.
    QObject::connect(monitor, &TMonitor::RequestSent, monitor, [&model, &sent, row, i](uint32_t number) {
      ++sent[i];
      if (number + 1 == Requests) model.StopRow(row);
    });
    QObject::connect(monitor, &TMonitor::RequestSettled, monitor,
                     [&settled, i](uint32_t, bool, int32_t, int32_t) { ++settled[i]; });
  }
  QString error;
  ASSERT_TRUE(model.StartAll(error)) << qPrintable(error);
  EXPECT_TRUE(model.AnyRunning());

  const int patienceMs = static_cast<int>(Requests * IntervalMs + TIcmpDllPing::EchoTimeout + 20000);
  const auto allSettled = [&](size_t i) { return settled[i] >= Requests && settled[i] == sent[i]; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSettled(0) && allSettled(1); }, patienceMs))
      << settled[0] << " and " << settled[1] << " settled";
  QTest::qWait(2 * TBoardModel::FrameMs + 100);  // anything late, and the frame that shows it
  EXPECT_FALSE(model.AnyRunning());
  EXPECT_EQ(settled[0], sent[0]);
  EXPECT_EQ(settled[1], sent[1]);

  const std::vector<std::string> log = Host().RequestLog();
  EXPECT_EQ(log.size(), sent[0] + sent[1]);
  const std::map<uint64_t, int64_t> held = Host().HeldMicroseconds();
  for (size_t i = 0; i < std::size(hosts); ++i)
    CheckRow(model, static_cast<int>(i), hosts[i], HostRecord(log, hosts[i].Address), held);
}

}  // namespace

// Enters a test host of its own (datagram socket) before the echo engine opens, as the program
// opens it at start-up; replies are read by this thread's loop. The runs' history goes to a
// folder of the test's own.
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir historyDir;
  qputenv("ELANT_HISTORY_DB", historyDir.filePath(QStringLiteral("history.db")).toLocal8Bit());
  QApplication app(argc, argv);
  return RunTestsInTestHost(true, sk_Datagram);
}
