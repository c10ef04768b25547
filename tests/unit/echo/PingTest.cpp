/*
 * Tests the pinger base class without a network: its record list, reply matching, liveness queries
 * and timer-driven sending. A fake subclass adds one record per send, replies are injected by
 * identifier, and back-dated timestamps stand in for waiting. Each test gets a fresh pinger and an
 * event list that fills only once Listen has been called. Only the auto-ping test waits for real
 * time to pass, by pumping Qt events.
 */
#include "echo/MyTime.h"
#include "echo/Ping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Drives the pinger base without a network: SendPing only makes the record.
class TFakePing : public TPing {
public:
  bool Start() override
  {
    if (FActive) return false;
    SetActive(true);
    return true;
  }
  void Stop() override { SetActive(false); }
  bool SendPing() override
  {
    ++Sends;
    // The record is added before the counter moves, so the first one gets identifier 0 and
    // NextPingID() - 1 names the latest send.
    AddPingData();
    ++FNextPingID;
    return true;
  }
  void Reply(uint32_t id, int32_t rtt) { RecordReply(id, rtt); }
  // Back-dates a record, so time-based queries can be checked without waiting.
  TPingData* Record(int index) { return (*FPingDataList)[index]; }

  int Sends = 0;
};

TDateTime MsAgo(double ms)
{
  // TDateTime counts in days, so 43.2 ms becomes 43.2 / 86400000 = 0.0000005 of a day.
  return NowUTC() - ms / MSecsPerDay;
}

class PingBaseTest : public testing::Test {
protected:
  TFakePing Ping;
  std::vector<std::pair<uint32_t, int32_t>> Events;

  void Listen()
  {
    // The values are copied out because a later reply can overwrite the same record.
    Ping.SetOnPingReceived([this](TPingData* d) { Events.emplace_back(d->ID, d->RTT); });
  }
};

TEST_F(PingBaseTest, NewPingerDefaults)
{
  EXPECT_FALSE(Ping.Active());
  EXPECT_FALSE(Ping.AutoPing());
  EXPECT_EQ(Ping.Interval(), 1000);
  EXPECT_EQ(Ping.PingSize(), 64);
  EXPECT_EQ(Ping.MaxStoredPings(), 100);
  EXPECT_TRUE(Ping.HostName.isEmpty());
  EXPECT_EQ(Ping.PingDataList().Count(), 0);
  Ping.SendPing();
  EXPECT_EQ(Ping.PingDataList()[0]->ID, 0u);
  EXPECT_EQ(Ping.PingDataList()[0]->Status, ps_Sent);
  EXPECT_EQ(Ping.PingDataList()[0]->TimeSinceReceived(), 0);
}

TEST_F(PingBaseTest, PingSizeHasAFloorOnly)
{
  for (auto [in, out] :
       {std::pair{13, 14}, {0, 14}, {-5, 14}, {INT32_MIN, 14}, {14, 14}, {15, 15}, {INT32_MAX, INT32_MAX}}) {
    Ping.SetPingSize(in);
    EXPECT_EQ(Ping.PingSize(), out) << in;
  }
}

TEST_F(PingBaseTest, ListKeepsTheNewestRecordsAndDropsRepliesForTrimmedOnes)
{
  Listen();
  for (int i = 0; i < 101; ++i) Ping.SendPing();
  ASSERT_EQ(Ping.PingDataList().Count(), 100);
  EXPECT_EQ(Ping.PingDataList()[0]->ID, 1u);
  Ping.Reply(0, 5);
  EXPECT_TRUE(Events.empty());

  // Lowering the limit trims at once: of identifiers 1 to 100 the last ten, 91 to 100, stay.
  Ping.SetMaxStoredPings(10);
  ASSERT_EQ(Ping.PingDataList().Count(), 10);
  EXPECT_EQ(Ping.PingDataList()[0]->ID, 91u);

  // With a limit of zero or below even the record just sent is gone, so its reply finds nothing
  // and fires no event.
  for (int limit : {0, -3}) {
    Ping.SetMaxStoredPings(limit);
    Ping.SendPing();
    EXPECT_EQ(Ping.PingDataList().Count(), 0);
    Ping.Reply(Ping.NextPingID() - 1, 1);
    EXPECT_TRUE(Events.empty());
  }
}

TEST_F(PingBaseTest, RecordReplyFillsTheRecordAndFiresOnEachReply)
{
  Listen();
  Ping.SendPing();
  Ping.SendPing();
  Ping.Reply(1, 25);
  const TPingData* d = Ping.PingDataList().GetPingData(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Status, ps_Received);
  EXPECT_EQ(d->RTT, 25);
  EXPECT_GT(d->Received, 0);
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_EQ(Events[0], std::make_pair(1u, 25));

  // A negative time is measured from the record's own send and receive times.
  Ping.Record(0)->Sent = MsAgo(43.2);
  Ping.Reply(0, -1);
  EXPECT_NEAR(Ping.PingDataList().GetPingData(0)->RTT, 43, 2);

  // A second reply overwrites and fires again; an unknown identifier changes nothing.
  Ping.Reply(1, 7);
  EXPECT_EQ(d->RTT, 7);
  Ping.Reply(99, 1);
  Ping.Reply(UINT32_MAX, 1);
  EXPECT_EQ(Events.size(), 3u);

  // Replies after Stop are still recorded.
  ASSERT_TRUE(Ping.Start());
  Ping.Stop();
  Ping.Reply(0, 3);
  EXPECT_EQ(Events.size(), 4u);
}

TEST_F(PingBaseTest, StartTwiceFailsTheSecondTime)
{
  EXPECT_TRUE(Ping.Start());
  EXPECT_FALSE(Ping.Start());
  EXPECT_TRUE(Ping.Active());
}

TEST_F(PingBaseTest, HostRespondingWalksFromTheNewest)
{
  EXPECT_FALSE(Ping.HostResponding(3, 2000));  // inactive
  Ping.Start();
  EXPECT_FALSE(Ping.HostResponding(3, 2000));  // no records
  for (int i = 0; i < 4; ++i) Ping.SendPing();
  Ping.Record(0)->Sent = MsAgo(4000);
  Ping.Reply(0, 10);
  Ping.Record(1)->Sent = MsAgo(3000);
  Ping.Record(2)->Sent = MsAgo(2500);
  Ping.Record(3)->Sent = MsAgo(500);
  // Request 0 is answered; 1 and 2 are unanswered and older than 2000 ms; 3 is unanswered but only
  // 500 ms old. The old answer still counts with a limit of three, but not with two.
  EXPECT_TRUE(Ping.HostResponding(3, 2000));
  EXPECT_FALSE(Ping.HostResponding(2, 2000));
  Ping.Stop();
  EXPECT_FALSE(Ping.HostResponding(3, 2000));
}

TEST_F(PingBaseTest, PingReceivedWithinInterval)
{
  Ping.Start();
  Ping.SendPing();
  EXPECT_FALSE(Ping.PingReceivedWithinInterval(1000));  // no reply yet
  Ping.Reply(0, 1);
  // Reply stamps Received with the current time, so back-dating must come after it. An age of 900
  // ms leaves 100 ms for a slow run before the 1000 ms window closes.
  Ping.Record(0)->Received = MsAgo(900);
  EXPECT_TRUE(Ping.PingReceivedWithinInterval(1000));
  Ping.Record(0)->Received = MsAgo(1100);
  EXPECT_FALSE(Ping.PingReceivedWithinInterval(1000));
  Ping.Stop();
  // A reply 10 ms old is well inside the window, so the false result can only come from being
  // stopped.
  Ping.Record(0)->Received = MsAgo(10);
  EXPECT_FALSE(Ping.PingReceivedWithinInterval(1000));
}

TEST_F(PingBaseTest, AutoPingSendsOnlyWhileActive)
{
  Ping.SetInterval(20);
  Ping.SetAutoPing(true);
  EXPECT_FALSE(Ping.TimerEnabled());
  EXPECT_EQ(Ping.Sends, 0);

  Ping.Start();  // sends at once and starts the own timer
  EXPECT_EQ(Ping.Sends, 1);
  EXPECT_TRUE(Ping.TimerEnabled());
  // One ping has gone out already, so the loop waits for two ticks of the 20 ms timer. The 5 s cap
  // ends it if the timer stays silent, and the check after it then fails.
  QElapsedTimer clock;
  clock.start();
  while (Ping.Sends < 3 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(Ping.Sends, 3);

  Ping.Stop();
  EXPECT_FALSE(Ping.TimerEnabled());
  Ping.SetAutoPing(false);
  Ping.Start();
  EXPECT_FALSE(Ping.TimerEnabled());
}

}  // namespace
