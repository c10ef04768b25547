// The ICMP layer and the echo pinger against a scripted responder in a test host. Only 127.0.0.1
// and ::1 inside the host's namespace are pinged.
#include "EngineHost.h"
#include "HookGuard.h"
#include "ProcessStats.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <QTest>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

struct TEcho {
  int32_t Status = -1;
  int32_t RoundTripTime = -1;
  uint16_t DataSize = 0;
  uint32_t Replies = 0;
  int64_t ElapsedMs = 0;
};

// One echo call on the calling thread, straight through the ICMP layer.
TEcho SendEcho(uint16_t dataSize, uint32_t timeoutMs)
{
  std::vector<uint8_t> data(dataSize, 0);
  TsmICMP_Echo_Reply reply{};
  const auto start = TClock::now();
  TEcho echo;
  if (EngineHost().Ipv6) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    echo.Replies = Icmp6SendEcho(Icmp6Handle, to, data.data(), dataSize, nullptr, &reply, sizeof reply, timeoutMs);
  } else {
    echo.Replies = IcmpSendEcho(IcmpHandle, inet_addr("127.0.0.1"), data.data(), dataSize, nullptr, &reply,
                                sizeof reply, timeoutMs);
  }
  echo.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
  echo.Status = reply.Status;
  echo.RoundTripTime = reply.RoundTripTime;
  echo.DataSize = reply.DataSize;
  return echo;
}

// A pinger at the test host's address that records every reply it reports.
struct TRecordingPinger {
  TRecordingPinger()
  {
    Ping = std::make_unique<TIcmpDllPing>();
    Ping->HostName = EngineHost().Target();
    Ping->SetOnPingReceived([this](TPingData* data) { Replies[data->ID].push_back(data->RTT); });
  }
  size_t ReplyCount() const
  {
    size_t n = 0;
    for (const auto& [id, rtts] : Replies) n += rtts.size();
    return n;
  }
  std::unique_ptr<TIcmpDllPing> Ping;
  std::map<uint32_t, std::vector<int32_t>> Replies;  // by request ID, every RTT reported
};

class EchoEngine : public testing::Test {
protected:
  void SetUp() override { REQUIRE_ENGINE_HOST(); }
  void TearDown() override
  {
    if (EngineHost().Host) EngineHost().Host->StopResponder();
  }
  TTestHost& Host() { return *EngineHost().Host; }
  TIcmpEngine& Engine() { return *IcmpHandleEngine(EngineHost().Ipv6 ? Icmp6Handle : IcmpHandle); }
  TIcmpDropCounts Drops() { return Engine().DropCounts(); }
  bool IsRaw() const { return EngineHost().Kind == sk_Raw; }
  // How long the responder really held request N, in ms; waits for its log line.
  double HeldMs(uint64_t request)
  {
    std::map<uint64_t, int64_t> held;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (held = Host().HeldMicroseconds()).count(request) > 0; }, 2000))
        << "no reply to request " << request;
    return held.count(request) ? static_cast<double>(held[request]) / 1000.0 : -1000.0;
  }
  void WaitForRequests(size_t count, int timeoutMs = 3000)
  {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Host().RequestLog().size() >= count; }, timeoutMs))
        << "the responder saw " << Host().RequestLog().size() << " of " << count << " requests";
  }
};

class RoundTripAccuracy : public EchoEngine, public testing::WithParamInterface<int> {};

// The reported time is compared with how long the responder really held the request: on a busy
// machine the responder itself may answer late, and then the true round trip is longer.
TEST_P(RoundTripAccuracy, ReportsTheTrueRoundTripWithinOneMillisecond)
{
  const int delay = GetParam();
  Host().StartResponder({"--delay", std::to_string(delay)});
  const uint64_t stampedBefore = Engine().TxStampedReplies();
  for (int i = 0; i < 5; ++i) {
    const TEcho echo = SendEcho(56, 2000);
    ASSERT_EQ(echo.Status, IP_SUCCESS);
    EXPECT_EQ(echo.Replies, 1u);
    const double held = HeldMs(static_cast<uint64_t>(i));
    EXPECT_GE(held, delay);
    EXPECT_NEAR(echo.RoundTripTime, held, 1.0) << "sample " << i;
    EXPECT_EQ(echo.DataSize, 56);
  }
  // Both socket kinds get the kernel's transmit stamp here, so no wait before the send counts.
  if (Engine().TxStamps()) {
    EXPECT_EQ(Engine().TxStampedReplies(), stampedBefore + 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Delays, RoundTripAccuracy, testing::Values(0, 20, 150));

// The long waits of one test overlap, so the whole takes about ten seconds: 200 requests that
// the host answers after 9.5 s, one it never answers, and meanwhile one answered at once.
TEST_F(EchoEngine, LongWaitsBlockNothingElse)
{
  Host().StartResponder({"--schedule", "9500x200,drop", "--delay", "20"});
  TRecordingPinger pinger;
  // Keep every record: by default a reply slower than 100 further requests finds its record gone.
  pinger.Ping->SetMaxStoredPings(1000);
  ASSERT_TRUE(pinger.Ping->Start());
  for (int i = 0; i < 200; ++i) pinger.Ping->SendPing();
  WaitForRequests(200);

  TEcho silent;
  std::jthread silentCall([&] { silent = SendEcho(56, TIcmpDllPing::EchoTimeout); });
  WaitForRequests(201);

  // One receiving thread serves every waiting request.
  EXPECT_LE(ThreadCount(), 8);

  // Request 200 of the pinger is answered in 20 ms while 201 calls wait.
  const auto quickSent = TClock::now();
  pinger.Ping->SendPing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.Replies.count(200) > 0; }, 5000));
  // Held up behind the waiting calls, it would come after their 9.5 s; the margin is for a machine
  // busy with other work (and a sanitizer's slowness), not for the engine.
  EXPECT_LT(TClock::now() - quickSent, std::chrono::milliseconds(5000));
  EXPECT_NEAR(pinger.Replies[200][0], HeldMs(201), 1.0);
  EXPECT_EQ(pinger.ReplyCount(), 1u);

  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == 201; }, 12000)) << pinger.ReplyCount() << " replies";
  // The responder numbers requests in order of arrival, which need not be the pinger's order: hold
  // each reported time against the range of true holding times.
  double shortest = 1e9, longest = 0;
  for (uint64_t n = 0; n < 200; ++n) {
    const double held = HeldMs(n);
    shortest = std::min(shortest, held);
    longest = std::max(longest, held);
  }
  EXPECT_GE(shortest, 9500.0);
  // Here 200 replies arrive in one burst and 200 workers wake at once on two cores, so a worker
  // can be held off for a moment; the millisecond accuracy itself is checked one request at a time.
  for (uint32_t id = 0; id < 200; ++id) {
    ASSERT_EQ(pinger.Replies[id].size(), 1u) << "request " << id;
    EXPECT_GE(pinger.Replies[id][0], shortest - 2.0) << "request " << id;
    EXPECT_LE(pinger.Replies[id][0], longest + 2.0) << "request " << id;
  }
  silentCall.join();
  EXPECT_EQ(silent.Status, IP_REQ_TIMED_OUT);
  EXPECT_EQ(silent.Replies, 0u);
  EXPECT_GE(silent.ElapsedMs, 10000);
  // Ended by its own time-out, not by a later event; the margin is for a busy machine.
  EXPECT_LT(silent.ElapsedMs, 11500);
}

struct TBadReplyCase {
  const char* Name;
  const char* Action;  // the responder's action for the first request
  uint64_t TIcmpDropCounts::*RawCounter;
  uint64_t TIcmpDropCounts::*DatagramCounter;  // null: the kernel drops it before us
  bool Ipv4Only = false;
};

class BadReply : public EchoEngine, public testing::WithParamInterface<TBadReplyCase> {};

TEST_P(BadReply, NeverCountsAsAReply)
{
  const TBadReplyCase& c = GetParam();
  // The kernel fills in every ICMPv6 checksum, and the test host has one IPv6 address.
  if (c.Ipv4Only) REQUIRE_IPV4("the responder cannot spoil this reply over ICMPv6");
  Host().StartResponder({"--schedule", c.Action, "--delay", "2"});
  const TIcmpDropCounts before = Drops();
  const TEcho spoiled = SendEcho(56, 300);
  EXPECT_EQ(spoiled.Status, IP_REQ_TIMED_OUT);
  EXPECT_EQ(spoiled.Replies, 0u);
  // A well-formed reply to the next request still gets through.
  const TEcho next = SendEcho(56, 2000);
  EXPECT_EQ(next.Status, IP_SUCCESS);
  EXPECT_NEAR(next.RoundTripTime, HeldMs(1), 1.0);

  const auto counter = IsRaw() ? c.RawCounter : c.DatagramCounter;
  if (counter) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drops().*counter > before.*counter; }, 1000));
    EXPECT_EQ(Drops().*counter, before.*counter + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadReply,
    testing::Values(TBadReplyCase{"WrongChecksum", "2:badsum", &TIcmpDropCounts::BadChecksum, nullptr, true},
                    TBadReplyCase{"WrongIdentifier", "2:badid", &TIcmpDropCounts::Foreign, nullptr},
                    TBadReplyCase{"FromElsewhere", "2:from=127.0.0.2", &TIcmpDropCounts::Foreign,
                                  &TIcmpDropCounts::Foreign, true},
                    TBadReplyCase{"AfterTheTimeOut", "400", &TIcmpDropCounts::Late, &TIcmpDropCounts::Late}),
    [](const testing::TestParamInfo<TBadReplyCase>& row) { return row.param.Name; });

TEST_F(EchoEngine, DuplicatesAreReportedOnce)
{
  Host().StartResponder({"--delay", "5", "--duplicate"});
  const TIcmpDropCounts before = Drops();
  TRecordingPinger pinger;
  ASSERT_TRUE(pinger.Ping->Start());
  for (int i = 0; i < 3; ++i) pinger.Ping->SendPing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Drops().Duplicate >= before.Duplicate + 3; }, 2000));
  QTest::qWait(50);
  ASSERT_EQ(pinger.Replies.size(), 3u);
  for (const auto& [id, rtts] : pinger.Replies) EXPECT_EQ(rtts.size(), 1u) << "request " << id;
}

// Replies go to the pinger the same way whoever reads the socket: this thread's loop (as in the
// program), or the receiving thread when no loop does. Either way a blocking call on this thread
// gets its reply, timed to the millisecond.
class ReplyReader : public EchoEngine, public testing::WithParamInterface<bool> {
protected:
  void TearDown() override
  {
    Engine().ReadOnThisThread();
    EchoEngine::TearDown();
  }
};

TEST_P(ReplyReader, DeliversEveryReplyOnce)
{
  const bool loopReads = GetParam();
  if (!loopReads) Engine().ReadOnReceiver();
  ASSERT_EQ(Engine().LoopReads(), loopReads);
  Host().StartResponder({"--delay", "5"});
  const long switchesBefore = ThreadSwitches(ReceiverThreadName);
  ASSERT_GE(switchesBefore, 0) << "no thread named " << ReceiverThreadName;
  TRecordingPinger pinger;
  ASSERT_TRUE(pinger.Ping->Start());
  constexpr uint32_t requests = 40;
  for (uint32_t i = 0; i < requests; ++i) {
    pinger.Ping->SendPing();
    QTest::qWait(10);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == requests; }, 3000)) << pinger.ReplyCount();
  const long receiverSwitches = ThreadSwitches(ReceiverThreadName) - switchesBefore;
  for (uint32_t id = 0; id < requests; ++id) {
    ASSERT_EQ(pinger.Replies[id].size(), 1u) << "request " << id;
    EXPECT_NEAR(pinger.Replies[id][0], HeldMs(id), 1.0) << "request " << id;
  }
  // The receiving thread wakes for each reply only when it reads them.
  if (loopReads)
    EXPECT_LT(receiverSwitches, 10);
  else
    EXPECT_GE(receiverSwitches, static_cast<long>(requests));

  const TEcho echo = SendEcho(56, 2000);
  EXPECT_EQ(echo.Status, IP_SUCCESS);
  EXPECT_NEAR(echo.RoundTripTime, HeldMs(requests), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReplyReader, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& reader) {
                           return reader.param ? "ThisThreadsLoop" : "ReceivingThread";
                         });

// A reply handler may open a nested event loop (a message box about the record file, say): the
// replies that come meanwhile are read and delivered in it, each once and in order.
TEST_F(EchoEngine, NestedLoopInAReplyHandler)
{
  Host().StartResponder({"--delay", "5"});
  TRecordingPinger pinger;
  bool nested = false;
  std::vector<uint32_t> seenInside;
  pinger.Ping->SetOnPingReceived([&](TPingData* data) {
    pinger.Replies[data->ID].push_back(data->RTT);
    if (nested) {
      seenInside.push_back(data->ID);
      return;
    }
    nested = true;
    for (int i = 0; i < 5; ++i) {
      pinger.Ping->SendPing();
      QTest::qWait(20);
    }
    QTest::qWait(100);
    nested = false;
  });
  ASSERT_TRUE(pinger.Ping->Start());
  pinger.Ping->SendPing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == 6 && !nested; }, 3000)) << pinger.ReplyCount();
  // Requests 1 to 5 went out inside the first handler, and were answered there.
  EXPECT_EQ(seenInside, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  for (const auto& [id, rtts] : pinger.Replies) {
    ASSERT_EQ(rtts.size(), 1u) << "request " << id;
    EXPECT_NEAR(rtts[0], HeldMs(id), 1.0) << "request " << id;
  }
}

TEST_F(EchoEngine, ReplyAfterStopIsRecorded)
{
  Host().StartResponder({"--delay", "100"});
  TRecordingPinger pinger;
  ASSERT_TRUE(pinger.Ping->Start());
  pinger.Ping->SendPing();
  pinger.Ping->Stop();
  EXPECT_FALSE(pinger.Ping->Active());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == 1; }, 2000));
  EXPECT_EQ(pinger.Ping->PingDataList()[0]->Status, ps_Received);
  EXPECT_NEAR(pinger.Ping->PingDataList()[0]->RTT, HeldMs(0), 1.0);
}

TEST_F(EchoEngine, PingerDestroyedWithRequestsInFlight)
{
  Host().StartResponder({"--delay", "100"});
  int reported = 0;
  {
    TIcmpDllPing ping;
    ping.HostName = "127.0.0.1";
    ping.SetOnPingReceived([&](TPingData*) { ++reported; });
    ASSERT_TRUE(ping.Start());
    for (int i = 0; i < 5; ++i) ping.SendPing();
    WaitForRequests(5);
  }
  // The replies come back to nobody; a following pinger is not confused by them.
  TRecordingPinger next;
  ASSERT_TRUE(next.Ping->Start());
  next.Ping->SendPing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.ReplyCount() == 1; }, 2000));
  QTest::qWait(200);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(next.ReplyCount(), 1u);
}

// A report about the request itself ends it at once with the report's status; the pinger records
// nothing for it, and the next request is answered.
TEST_F(EchoEngine, UnreachableReportEndsItsOwnRequest)
{
  REQUIRE_IPV4("the responder reports unreachable IPv4 requests only");
  Host().StartResponder({"--schedule", "1:unreach,1:unreach", "--delay", "1"});
  const TEcho echo = SendEcho(56, 5000);
  EXPECT_EQ(echo.Status, IP_DEST_HOST_UNREACHABLE);
  EXPECT_EQ(echo.Replies, 0u);
  EXPECT_LT(echo.ElapsedMs, 2000);

  TRecordingPinger pinger;
  ASSERT_TRUE(pinger.Ping->Start());
  pinger.Ping->SendPing();
  pinger.Ping->SendPing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == 1; }, 2000));
  QTest::qWait(100);
  EXPECT_EQ(pinger.ReplyCount(), 1u);
  EXPECT_EQ(pinger.Replies.count(1), 1u);
  EXPECT_EQ(pinger.Ping->PingDataList()[0]->Status, ps_Sent);
}

// Reports that quote another destination arrive between the requests: on a datagram socket the
// kernel keeps each one's error for the next send as well. No request may fail because of them.
TEST_F(EchoEngine, ForeignReportsNeverFailOtherRequests)
{
  REQUIRE_IPV4("the responder sends foreign reports about IPv4 requests only");
  Host().StartResponder({"--delay", "1", "--foreign-errors", "5"});
  const TIcmpDropCounts before = Drops();
  TRecordingPinger pinger;
  pinger.Ping->SetMaxStoredPings(1000);
  ASSERT_TRUE(pinger.Ping->Start());
  constexpr uint32_t requests = 300;
  for (uint32_t i = 0; i < requests; ++i) {
    pinger.Ping->SendPing();
    QTest::qWait(2);
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == requests; }, 3000));
  EXPECT_EQ(pinger.ReplyCount(), requests);
  for (uint32_t id = 0; id < requests; ++id) EXPECT_EQ(pinger.Replies.count(id), 1u) << "request " << id;
  EXPECT_GT(Drops().Foreign, before.Foreign);

  // The direct call too.
  const TEcho echo = SendEcho(56, 2000);
  EXPECT_EQ(echo.Status, IP_SUCCESS);
  EXPECT_EQ(Engine().WaitingCount(), 0u);
}

// An IPv6 host is any host text without an IPv4 address: a literal, bracketed or not, reaches the
// ICMPv6 handle; IPv4 stays first.
TEST_F(EchoEngine, Ipv6LiteralsReachTheIcmpv6Handle)
{
  if (!EngineHost().Ipv6) GTEST_SKIP() << "IPv6 runs only";
  Host().StartResponder({"--delay", "3"});
  for (const char* text : {"::1", "[::1]"}) {
    TRecordingPinger pinger;
    pinger.Ping->HostName = text;
    ASSERT_TRUE(pinger.Ping->Start()) << text;
    EXPECT_EQ(pinger.Ping->Family(), AF_INET6);
    EXPECT_EQ(pinger.Ping->Address(), INADDR_NONE);
    pinger.Ping->SendPing();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == 1; }, 2000)) << text;
  }
  const std::vector<std::string> log = Host().RequestLog();
  ASSERT_EQ(log.size(), 2u);
  TRecordingPinger v4;
  v4.Ping->HostName = "127.0.0.1";
  ASSERT_TRUE(v4.Ping->Start());
  EXPECT_EQ(v4.Ping->Family(), AF_INET);
}

struct TSizeCase {
  int32_t PingSize;
  size_t DataBytes;
};

class RequestSize : public EchoEngine, public testing::WithParamInterface<TSizeCase> {};

TEST_P(RequestSize, CarriesPingSizeMinusEightZeroBytes)
{
  Host().StartResponder({"--delay", "0"});
  TRecordingPinger pinger;
  pinger.Ping->SetPingSize(GetParam().PingSize);
  ASSERT_TRUE(pinger.Ping->Start());
  pinger.Ping->SendPing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.ReplyCount() == 1; }, 2000));
  const std::vector<std::string> log = Host().RequestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" len=" + std::to_string(GetParam().DataBytes) + " zero=1 "), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(Sizes, RequestSize,
                         testing::Values(TSizeCase{64, 56}, TSizeCase{14, 6}, TSizeCase{8196, 8188}));

TEST_F(EchoEngine, HostNamesResolveInsideTheHost)
{
  REQUIRE_IPV4("localhost resolves to 127.0.0.1 first");
  std::vector<QString> boxes;
  const THookGuard<TMessageBoxFunc> boxHook(SetMessageBoxFunc, [&](QWidget*, const QString& text, const QString&, int) {
    boxes.push_back(text);
    return IDOK;
  });
  Host().StartResponder({"--delay", "1"});
  TRecordingPinger local;
  local.Ping->HostName = "localhost";
  ASSERT_TRUE(local.Ping->Start());
  EXPECT_EQ(local.Ping->Address(), inet_addr("127.0.0.1"));
  local.Ping->SendPing();
  EXPECT_TRUE(QTest::qWaitFor([&] { return local.ReplyCount() == 1; }, 2000));

  TIcmpDllPing nowhere;
  nowhere.HostName = "no-such-host.invalid";
  EXPECT_FALSE(nowhere.Start());
  EXPECT_FALSE(nowhere.Active());
  EXPECT_EQ(nowhere.Address(), INADDR_NONE);
  EXPECT_EQ(nowhere.LastError(), "Cannot convert host address");
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
