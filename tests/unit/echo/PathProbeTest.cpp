// Probes with hop limits through a test path of two real routers (network namespaces that
// forward), from its source namespace, with the socket kind chosen on the command line:
// --socket=datagram opens net.ipv4.ping_group_range there, --socket=raw closes it. Only addresses
// inside the path's namespaces are probed.
#include "../../common/ResponderLog.h"
#include "TestPath.h"
#include "echo/IcmpDll.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"
#include "echo/IcmpPacket.h"
#include "echo/Prober.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

struct TPathRun {
  std::unique_ptr<TTestPath> Path;
  TIcmpSocketKind Kind = sk_Datagram;
  std::string SkipReason;
};

TPathRun& PathRun()
{
  static TPathRun run;
  return run;
}

int64_t NowUtcUs()
{
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sends each request through one prober and waits until all have settled.
std::map<uint64_t, TProbeCompletion> Probe(const std::vector<TProbeRequest>& requests)
{
  std::map<uint64_t, TProbeCompletion> settled;
  TProber prober([&](const TProbeCompletion& completion) {
    EXPECT_TRUE(settled.emplace(completion.Request, completion).second) << "twice: " << completion.Request;
  });
  for (const TProbeRequest& request : requests) EXPECT_TRUE(prober.Send(request)) << request.Request;
  EXPECT_TRUE(QTest::qWaitFor([&] { return settled.size() == requests.size(); }, 10000))
      << settled.size() << " of " << requests.size() << " settled";
  return settled;
}

class PathProbe : public testing::TestWithParam<int> {
protected:
  void SetUp() override
  {
    if (!PathRun().SkipReason.empty()) GTEST_SKIP() << PathRun().SkipReason;
    if (!IcmpHandleEngine(Family() == 6 ? Icmp6Handle : IcmpHandle)) GTEST_SKIP() << "no IPv6 here";
  }
  int Family() const { return GetParam(); }
  TTestPath& Path() { return *PathRun().Path; }
  TProbeRequest Request(uint64_t number, int hopLimit) const
  {
    TProbeRequest request;
    request.Request = number;
    request.Destination = TProbeAddress::Parse(PathRun().Path->Address("dst", Family()));
    request.HopLimit = hopLimit;
    request.TimeoutMs = 3000;
    return request;
  }
};

// Each router answers the request whose hop limit runs out there with Time Exceeded from its own
// address, and the request with the default limit reaches the destination. The kernel stamps
// time each answer, the error reports included.
TEST_P(PathProbe, HopLimitsEndAtEachRouterAndTheDefaultReachesTheDestination)
{
  const int64_t before = NowUtcUs();
  const std::map<uint64_t, TProbeCompletion> settled = Probe({Request(101, 1), Request(102, 2), Request(103, 0)});
  const int64_t after = NowUtcUs();
  ASSERT_EQ(settled.size(), 3u);

  const bool v6 = Family() == 6;
  const int defaultHopLimit = IcmpHandleEngine(v6 ? Icmp6Handle : IcmpHandle)->DefaultHopLimit();
  for (const int hop : {1, 2}) {
    SCOPED_TRACE("hop limit " + std::to_string(hop));
    const TProbeCompletion& c = settled.at(100 + static_cast<uint64_t>(hop));
    EXPECT_EQ(c.Fate, pf_IcmpError);
    EXPECT_EQ(c.Status, IP_TTL_EXPIRED_TRANSIT);
    EXPECT_EQ(c.IcmpType, v6 ? uint8_t{ICMP6_TYPE_TIME_EXCEEDED} : uint8_t{ICMP_TYPE_TIME_EXCEEDED});
    EXPECT_EQ(c.IcmpCode, 0);
    EXPECT_EQ(c.From.Text(), Path().Address("r" + std::to_string(hop), Family()));
    EXPECT_EQ(c.HopLimit, hop);
    EXPECT_GT(c.RoundTripNs, 0);
    EXPECT_LT(c.RoundTripNs, 3000000000);
    EXPECT_GE(c.SentUtcUs, before);
    EXPECT_LE(c.SentUtcUs, after);
  }
  const TProbeCompletion& reply = settled.at(103);
  EXPECT_EQ(reply.Fate, pf_Reply);
  EXPECT_EQ(reply.Status, IP_SUCCESS);
  EXPECT_EQ(reply.From.Text(), Path().Address("dst", Family()));
  EXPECT_EQ(reply.HopLimit, defaultHopLimit);
  EXPECT_GT(reply.RoundTripNs, 0);
  // The destination answers with its own default; each router on the way back takes one off.
  EXPECT_EQ(reply.ReplyTtl, 64 - Path().Routers());
}

// A time-out keeps its number, send time and hop limit, and says no one answered.
TEST_P(PathProbe, LossBehindARouterTimesOutWithNoAnswerer)
{
  Path().SetLoss(2, 100);
  TProbeRequest lost = Request(7, 0);
  lost.TimeoutMs = 300;
  const std::map<uint64_t, TProbeCompletion> settled = Probe({lost, Request(8, 2)});
  Path().SetLoss(2, 0);
  ASSERT_EQ(settled.size(), 2u);
  const TProbeCompletion& c = settled.at(7);
  EXPECT_EQ(c.Fate, pf_TimedOut);
  EXPECT_EQ(c.Status, IP_REQ_TIMED_OUT);
  EXPECT_FALSE(c.From.IsSet());
  EXPECT_EQ(c.RoundTripNs, -1);
  EXPECT_GT(c.SentUtcUs, 0);
  EXPECT_GT(c.HopLimit, 2);
  // The router answers for itself what it would not forward.
  EXPECT_EQ(settled.at(8).Fate, pf_IcmpError);
  EXPECT_EQ(settled.at(8).From.Text(), Path().Address("r2", Family()));
}

// The requests of one flow arrive with one checksum whatever their sequence and hop limit; the
// others' checksums differ.
TEST_P(PathProbe, OneFlowKeepsTheChecksumOnTheWire)
{
  Path().StartResponder({});
  std::vector<TProbeRequest> requests;
  for (uint64_t n = 0; n < 6; ++n) {
    TProbeRequest request = Request(n, 0);
    request.OneFlow = n < 3;
    requests.push_back(request);
  }
  const std::map<uint64_t, TProbeCompletion> settled = Probe(requests);
  const std::vector<std::string> log = Path().RequestLog();
  Path().StopResponder();
  for (const auto& [number, c] : settled) EXPECT_EQ(c.Fate, pf_Reply) << number;
  ASSERT_EQ(log.size(), 6u);
  std::set<std::string> flowSums, otherSums, identifiers;
  for (size_t i = 0; i < log.size(); ++i) {
    (i < 3 ? flowSums : otherSums).insert(Field(log[i], "sum"));
    identifiers.insert(Field(log[i], "id"));
  }
  EXPECT_EQ(flowSums.size(), 1u) << log[0] << "\n" << log[1] << "\n" << log[2];
  EXPECT_EQ(otherSums.size(), 3u);
  EXPECT_EQ(identifiers.size(), 1u);
}

// Out-of-range hop limits and a flow without data bytes are refused, not sent otherwise.
TEST_P(PathProbe, BadOptionsAreRefused)
{
  TProbeRequest tooHigh = Request(1, 256);
  TProbeRequest noData = Request(2, 0);
  noData.OneFlow = true;
  noData.DataSize = 1;
  std::map<uint64_t, TProbeCompletion> settled;
  TProber prober([&](const TProbeCompletion& c) { settled.emplace(c.Request, c); });
  int32_t status = 0;
  EXPECT_FALSE(prober.Send(tooHigh, &status));
  EXPECT_EQ(status, IP_BAD_OPTION);
  EXPECT_FALSE(prober.Send(noData, &status));
  EXPECT_EQ(status, IP_BAD_OPTION);
  EXPECT_TRUE(settled.empty()) << "a completion came from inside Send";
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled.size() == 2; }, 2000));
  for (const auto& [number, c] : settled) EXPECT_EQ(c.Fate, pf_NotSent) << number;
}

INSTANTIATE_TEST_SUITE_P(Families, PathProbe, testing::Values(4, 6),
                         [](const testing::TestParamInfo<int>& param) { return "IPv" + std::to_string(param.param); });

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  TPathRun& run = PathRun();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--socket=raw") == 0) run.Kind = sk_Raw;
  QCoreApplication app(argc, argv);

  run.SkipReason = TTestPath::Unavailable();
  if (run.SkipReason.empty()) {
    try {
      run.Path = std::make_unique<TTestPath>(2, run.Kind == sk_Datagram);
      run.Path->EnterOnThisThread("src");
    } catch (const std::exception& error) {
      run.SkipReason = std::string("no test path: ") + error.what();
    }
  }
  if (run.SkipReason.empty()) {
    // The sockets open inside the source namespace; the start-up then drops the capabilities.
    IcmpStartup();
    ReadEchoRepliesOnThisThread();
    const std::shared_ptr<TIcmpEngine> opened = IcmpHandleEngine(IcmpHandle);
    if (!opened || opened->Kind() != run.Kind) {
      std::fprintf(stderr, "the test path gave the wrong socket kind\n");
      return 1;
    }
  }
  const int result = RUN_ALL_TESTS();
  IcmpShutdown();
  run.Path.reset();
  if (!run.SkipReason.empty() && result == 0) return 77;  // CTest: skipped
  return result;
}
