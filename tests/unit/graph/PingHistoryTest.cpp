/*
 * Drives the ping history through ticks and replies and checks what it stores, the captions it
 * leads to and the bar colours. MoveArray shifts the slots left by one for each new request, so
 * the newest request, LastPingSeq, sits in slot 180 and request id in slot 180 - (LastPingSeq -
 * id). A reply is taken only if that slot is 1 to 180 and the low 16 bits of its time are below
 * 10000. Most tests begin with StartRun, which sets LastPingSeq back to 0. The last test mixes
 * everything at random and checks the invariants after each step.
 */
#include "HistoryFixture.h"

#include <QRegularExpression>
#include <climits>
#include <random>
#include <utility>
#include <vector>

namespace {

using TReplies = std::vector<std::pair<int32_t, int32_t>>;  // identifier, round-trip time

// Replies 0..last, all in the same time, except the identifiers listed as lost.
TReplies AllRepliesBut(int32_t last, int32_t rtt, std::vector<int32_t> lost)
{
  TReplies replies;
  for (int32_t id = 0; id <= last; ++id)
    if (std::find(lost.begin(), lost.end(), id) == lost.end()) replies.emplace_back(id, rtt);
  return replies;
}

struct TCaptionCase {
  const char* Name;
  TReplies Replies;  // in order of arrival; the ticks run on up to each identifier first
  const char* LastPacket;
  const char* TotalRTT;
  // Count, percentage of the requests so far, and the newest identifier noted as lost, if there is
  // one.
  const char* TotalLost;
};

class ReplyCaptions : public THistoryFixture, public testing::TestWithParam<TCaptionCase> {};

TEST_P(ReplyCaptions, AfterReplies)
{
  const TCaptionCase& c = GetParam();
  StartRun();
  // An identifier below LastPingSeq causes no shift, so a late reply goes back into its older
  // slot.
  for (const auto& [id, rtt] : c.Replies) ShiftAndReply(id, rtt);
  EXPECT_EQ(Labels.LastPacketLabel.Caption(), QString::fromUtf8(c.LastPacket));
  EXPECT_EQ(Labels.TotalRTTLabel.Caption(), QString::fromUtf8(c.TotalRTT));
  EXPECT_EQ(Labels.TotalLostLabel.Caption(), QString::fromUtf8(c.TotalLost));
}

// Identifiers start at 0, so reply 3 stands for 4 requests: with 3 lost, 75%. Percentages are cut,
// not rounded: 70000 of 70001 shows 99%. In overtakingReply, reply 2 notes request 1 as lost; when
// 1 arrives, 2 requests stand against 3 replies, so the count of -1 is shown as 0 while the note
// stays.
INSTANTIATE_TEST_SUITE_P(
    Graph, ReplyCaptions,
    testing::Values(
        TCaptionCase{"firstReply", {{0, 23}}, "0 (23ms)", "23ms (23ms - 23ms)", "0 (0%)"},
        TCaptionCase{"firstReplyAfterThreeLost", {{3, 17}}, "3 (17ms)", "17ms (17ms - 17ms)", "3 (75%) (Last: 2)"},
        TCaptionCase{"id42In17ms", AllRepliesBut(42, 17, {}), "42 (17ms)", "17ms (17ms - 17ms)", "0 (0%)"},
        TCaptionCase{"id99As97thReply", AllRepliesBut(99, 5, {10, 20, 57}), "99 (5ms)", "5ms (5ms - 5ms)",
                     "3 (3%) (Last: 57)"},
        // Total average rounds half to even.
        TCaptionCase{"average1and2", {{0, 1}, {1, 2}}, "1 (2ms)", "2ms (1ms - 2ms)", "0 (0%)"},
        TCaptionCase{"average2and3", {{0, 2}, {1, 3}}, "1 (3ms)", "2ms (2ms - 3ms)", "0 (0%)"},
        TCaptionCase{"zeroMs", {{0, 0}}, "0 (0ms)", "0ms (0ms - 0ms)", "0 (0%)"},
        TCaptionCase{"justBelowLimit", {{0, 9999}}, "0 (9999ms)", "9999ms (9999ms - 9999ms)", "0 (0%)"},
        // Only the low 16 bits of the time count.
        TCaptionCase{"rttLow16Bits", {{0, 65536 + 7}}, "0 (7ms)", "7ms (7ms - 7ms)", "0 (0%)"},
        TCaptionCase{"rttNegativeLow16Bits", {{0, -65536 + 3}}, "0 (3ms)", "3ms (3ms - 3ms)", "0 (0%)"},
        TCaptionCase{"rttInt32MinIsZero", {{0, INT32_MIN}}, "0 (0ms)", "0ms (0ms - 0ms)", "0 (0%)"},
        // A reply overtaking an earlier one: the lost count would go below zero; it shows 0.
        TCaptionCase{"overtakingReply", {{0, 5}, {2, 5}, {1, 5}}, "1 (5ms)", "5ms (5ms - 5ms)", "0 (0%) (Last: 1)"},
        // More than 65535 lost in one run: shown in full, not wrapped to 16 bits.
        TCaptionCase{"lostAbove16Bits", {{70000, 4}}, "70000 (4ms)", "4ms (4ms - 4ms)", "70000 (99%) (Last: 69999)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// Everything a reply may change, for checking that an ignored one changed nothing.
struct TState {
  // LastSequenceNumberReceived is absent because an ignored reply does change it.
  int32_t Min, Max, ReceiveCount, LastLost, LastReceived, MinRTT, MaxRTT;
  int64_t Total;
  uint16_t LastRTT;
  TDateTime LastPacketReceived;
  std::array<bool, 181> PingArray;
  std::array<int32_t, 181> RTTArray;
  std::array<bool, 181> RunStartArray;  // with PingArray and RTTArray, what the bar colours are made of
  QStringList Captions;
  QImage Image;
  bool operator==(const TState&) const = default;
};

struct TIgnoredCase {
  const char* Name;
  int64_t IdFromNewest;  // identifier relative to LastPingSeq, taken modulo 2^32
  int32_t RTT;
};

class IgnoredReply : public THistoryFixture, public testing::TestWithParam<TIgnoredCase> {
protected:
  TState Snapshot() const
  {
    const TPingHistory& h = History;
    QStringList captions;
    for (const TLabelModel* l :
         {&Labels.LastPacketLabel, &Labels.RecentRTTLabel, &Labels.RecentLostLabel, &Labels.TotalRTTLabel,
          &Labels.TotalLostLabel, &Labels.TopScaleLabel, &Labels.MidScaleLabel, &Labels.BottomScaleLabel})
      captions << l->Caption() << QString::number(l->Top()) << QString::number(l->Visible());
    // The order must follow the members of TState, since this is aggregate initialisation; two
    // int32_t values swapped would still compile.
    return {h.Min,       h.Max,      h.ReceiveCount,  h.LastLost, h.LastReceived,
            h.MinRTT,    h.MaxRTT,   h.Total,         h.LastRTT,  h.LastPacketReceived,
            h.PingArray, h.RTTArray, h.RunStartArray, captions,   Canvas.Image().copy()};
  }
};

TEST_P(IgnoredReply, ChangesOnlyLastSequenceNumber)
{
  const TIgnoredCase& c = GetParam();
  StartRun();
  // More than 180 requests, so each slot is filled, and with times from 20 to 26 ms a stray write
  // is likely to show.
  for (int32_t id = 0; id <= 300; ++id) ShiftAndReply(id, 20 + id % 7);
  const TState before = Snapshot();

  // Added in 64 bits and then cut to 32: 300 - 301 = -1 becomes 0xFFFFFFFF.
  const auto id = static_cast<uint32_t>(History.LastPingSeq + c.IdFromNewest);
  Reply(id, c.RTT);
  EXPECT_EQ(History.LastSequenceNumberReceived, static_cast<int32_t>(id));
  EXPECT_TRUE(Snapshot() == before);
}

// LastPingSeq is 300 here, so -180 means request 120 in slot 0, and 1 means request 301 in slot
// 181, one past the end. In rttHighBitsLow10000 the slot is valid (175), but the low bits are
// 0x2710 = 10000, the first time refused.
INSTANTIATE_TEST_SUITE_P(Graph, IgnoredReply,
                         testing::Values(
                             // Slot 0: the request was shifted out of the history.
                             TIgnoredCase{"slot0", -180, 10}, TIgnoredCase{"slot181", 1, 10},
                             TIgnoredCase{"farBehind", -100000, 10}, TIgnoredCase{"farAhead", 100000, 10},
                             TIgnoredCase{"id0xFFFFFFFF", -301, 10},
                             TIgnoredCase{"idInt32Min", int64_t{INT32_MIN} - 300, 10},
                             TIgnoredCase{"idInt32Max", int64_t{INT32_MAX} - 300, 10},
                             // Times of 10000 ms or more after taking the low 16 bits.
                             TIgnoredCase{"rtt10000", 0, 10000}, TIgnoredCase{"rtt65535", 0, 65535},
                             TIgnoredCase{"rttMinus1", 0, -1}, TIgnoredCase{"rttInt32Max", 0, INT32_MAX},
                             TIgnoredCase{"rttHighBitsLow10000", -5, 0x7FFF2710}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

class PingHistoryTest : public THistoryFixture, public testing::Test {};

TEST_F(PingHistoryTest, ReplyLandsInItsSlot)
{
  StartRun();
  ShiftAndReply(0, 23);
  EXPECT_TRUE(History.PingArray[180]);
  EXPECT_EQ(History.RTTArray[180], 23);
  EXPECT_EQ(History.PingColArray[180], TPingGraph::GetRTTColor(23));

  // Request 1 answered a tick late: slot 179, and the window ends there.
  History.MoveArray();
  History.MoveArray();
  Reply(1, 80);
  EXPECT_TRUE(History.PingArray[179]);
  EXPECT_FALSE(History.PingArray[180]);
  // -1 marks a slot without a time, unlike 0, which is a valid one.
  EXPECT_EQ(History.RTTArray[180], -1);
  EXPECT_EQ(History.RTTArray[179], 80);
  EXPECT_EQ(History.MaxRTT, 80);
}

TEST_F(PingHistoryTest, RecentWindowLeavesOutLaterSlots)
{
  StartRun();
  ShiftAndReply(0, 500);
  History.MoveArray();
  History.MoveArray();
  Reply(2, 900);  // slot 180, answered before request 1
  Reply(1, 7);    // slot 179: the window ends before slot 180
  EXPECT_EQ(History.MinRTT, 7);
  // Request 0 is in slot 178 by now, so its 500 ms counts while the 900 ms in slot 180 does not.
  EXPECT_EQ(History.MaxRTT, 500);
}

TEST_F(PingHistoryTest, ReplyStampsLocalTime)
{
  StartRun();
  const TDateTime before = Now();
  ShiftAndReply(0, 1);
  EXPECT_GE(History.LastPacketReceived, before);
  EXPECT_LE(History.LastPacketReceived, Now());
}

TEST_F(PingHistoryTest, RecentLabelsWaitForAFullHistory)
{
  StartRun();
  for (int32_t id = 0; id < 180; ++id) ShiftAndReply(id, 10);
  EXPECT_TRUE(Labels.RecentRTTLabel.Caption().isEmpty());
  EXPECT_TRUE(Labels.RecentLostLabel.Caption().isEmpty());
  // Still the starting values, set the wrong way round so that the first percentage can replace
  // both.
  EXPECT_EQ(History.MinLost, 100);
  EXPECT_EQ(History.MaxLost, 0);

  // Request 180 comes with the 180th shift since the reset, and only then do the recent figures
  // begin.
  ShiftAndReply(180, 10);
  EXPECT_EQ(Labels.RecentRTTLabel.Caption(), QStringLiteral("10ms (10ms - 10ms)"));
  EXPECT_EQ(Labels.RecentLostLabel.Caption(), QStringLiteral("0% (0% - 0%)"));

  // A later window with 9 of 180 slots unanswered: 5%.
  for (int32_t id = 181; id <= 400; ++id)
    if (id < 300 || id > 308) ShiftAndReply(id, 10);
  // Requests 300 to 308 all lie in the last window, 221 to 400: 9 * 100 / 180 = 5. No window holds
  // more lost requests than these nine, so 5 is also the peak.
  EXPECT_EQ(Labels.RecentLostLabel.Caption(), QStringLiteral("5% (0% - 5%)"));
}

TEST_F(PingHistoryTest, RecentAverageTruncates)
{
  StartRun();
  while (History.LastPingSeq < 180) History.MoveArray();
  // 180 shifts have been made, so reply 179 already updates the recent figures: that is where the
  // 99% comes from.
  Reply(179, 1);
  Reply(180, 2);
  // (1 + 2) / 2 is cut to 1, where the total average would round 1.5 to 2.
  EXPECT_EQ(Labels.RecentRTTLabel.Caption(), QStringLiteral("1ms (1ms - 2ms)"));
  // (179 - 1) * 100 / 179 = 99, then (180 - 2) * 100 / 180 = 98.
  EXPECT_EQ(Labels.RecentLostLabel.Caption(), QStringLiteral("98% (98% - 99%)"));
}

TEST_F(PingHistoryTest, ResetClearsStatisticsButKeepsHistory)
{
  StartRun();
  for (int32_t id = 0; id <= 200; ++id) ShiftAndReply(id, 30);
  History.MarkRunStart();
  // Copied after the marker step, which shifts the slots itself, so that the comparison covers the
  // reset alone.
  const auto rtts = History.RTTArray;
  int changes = 0;
  Labels.TotalLostLabel.OnChanged = [&] { ++changes; };
  History.ResetStatistics();

  // Above the highest accepted time of 9999, so the first reply always replaces it.
  EXPECT_EQ(History.Min, 10000);
  EXPECT_EQ(History.Max, 0);
  EXPECT_EQ(History.Total, 0);
  EXPECT_EQ(History.ReceiveCount, 0);
  EXPECT_EQ(History.LastPingSeq, 0);
  EXPECT_EQ(History.MinLost, 100);
  EXPECT_EQ(History.MaxLost, 0);
  EXPECT_EQ(History.LastReceived, -1);
  EXPECT_EQ(History.LastLost, -1);
  EXPECT_EQ(changes, 1);
  for (const TLabelModel* l : {&Labels.LastPacketLabel, &Labels.RecentRTTLabel, &Labels.RecentLostLabel,
                               &Labels.TotalRTTLabel, &Labels.TotalLostLabel})
    EXPECT_TRUE(l->Caption().isEmpty());
  EXPECT_EQ(History.RTTArray, rtts);
  EXPECT_EQ(History.MinRTT, 30);
  EXPECT_EQ(History.LastRTT, 30);
  EXPECT_EQ(History.LastSequenceNumberReceived, 200);
}

TEST_F(PingHistoryTest, PreviousRunCountsUntilScrolledOut)
{
  StartRun();
  ShiftAndReply(0, 500);
  // The marker step moves the 500 ms from slot 180 to slot 178: one slot for the marker and one
  // for request 0 of the new run.
  StartRun();
  ShiftAndReply(0, 20);
  EXPECT_EQ(History.MinRTT, 20);
  EXPECT_EQ(History.MaxRTT, 500);
  EXPECT_EQ(History.MinGraphPoint, 20);
  EXPECT_EQ(History.MaxGraphPoint, 500);

  // The 500 ms slot (178) leaves after 178 more shifts.
  for (int32_t id = 1; id <= 178; ++id) ShiftAndReply(id, 20);
  EXPECT_EQ(History.MaxRTT, 20);
  // The upper end of the scale stays at 50 although the slowest reply took 20 ms.
  EXPECT_EQ(History.MaxGraphPoint, 50);
}

TEST_F(PingHistoryTest, MarkerScrollsOut)
{
  History.MarkRunStart();
  EXPECT_EQ(History.StartPos, 179);
  EXPECT_EQ(History.PingColArray[179], clBlue);
  EXPECT_EQ(History.PingColArray[180], clBlack);
  EXPECT_EQ(History.RTTArray[180], -1);
  // From 179 to 1 takes 178 shifts; the next one takes the marker out, and 0 then means that there
  // is none.
  for (int n = 0; n < 178; ++n) History.MoveArray();
  EXPECT_EQ(History.StartPos, 1);
  EXPECT_EQ(History.PingColArray[1], clBlue);
  History.MoveArray();
  EXPECT_EQ(History.StartPos, 0);
  for (TColor colour : History.PingColArray) EXPECT_NE(colour, clBlue);
  History.MoveArray();
  EXPECT_EQ(History.StartPos, 0);
}

// Any identifier and time, in any order, mixed with ticks and new runs: nothing crashes or trips
// the sanitizers, the history keeps its invariant and the loss figures stay in range.
TEST_F(PingHistoryTest, ArbitraryRepliesKeepInvariants)
{
  std::mt19937 random(20240601);
  // The pattern has no place for a minus sign, so a negative count or percentage fails the match.
  const QRegularExpression totalLost(QStringLiteral(R"(^(\d+) \((\d+)%\)( \(Last: \d+\))?$)"));
  const QRegularExpression recentLost(QStringLiteral(R"(^(\d+)% \((\d+)% - (\d+)%\)$)"));
  const int32_t specialTimes[] = {0, 9999, 10000, -1, INT32_MIN, INT32_MAX, 65535, 65536};
  const uint32_t specialIds[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

  for (int step = 0; step < 20000; ++step) {
    // In 100 steps about 30 are shifts, 1 a new run, 1 a jump of LastPingSeq, and 68 replies.
    const uint32_t kind = random() % 100;
    if (kind < 30) {
      History.MoveArray();
    } else if (kind == 30) {
      StartRun();
    } else if (kind == 31) {
      // Any 32-bit value, negative ones included, so the slot arithmetic meets identifiers at both
      // ends of the range.
      History.LastPingSeq = static_cast<int32_t>(random());
    } else {
      TPingData data;
      // A quarter are fully random, a quarter special, and half 0 to 199 behind the newest: those
      // land in slots 180 down to -19, so most are in the history and some just out of it.
      const uint32_t idKind = random() % 4;
      if (idKind == 0)
        data.ID = random();
      else if (idKind == 1)
        data.ID = specialIds[random() % std::size(specialIds)];
      else
        data.ID = static_cast<uint32_t>(History.LastPingSeq) - random() % 200;
      data.RTT = random() % 3 == 0 ? static_cast<int32_t>(random())
                                   : (random() % 2 ? specialTimes[random() % std::size(specialTimes)]
                                                   : static_cast<int32_t>(random() % 1200));
      History.PingReceived(data);
    }

    for (int i = 1; i <= 180; ++i) {
      if (History.PingArray[i]) {
        ASSERT_TRUE(History.RTTArray[i] >= 0 && History.RTTArray[i] <= 9999);
      }
    }
    if (History.ReceiveCount > 0) {
      ASSERT_LE(History.Min, History.Max);
    }
    const QString lost = Labels.TotalLostLabel.Caption();
    if (!lost.isEmpty()) {
      const auto match = totalLost.match(lost);
      ASSERT_TRUE(match.hasMatch()) << lost.toStdString();
      // Group 2 is the percentage; group 1, the count, has no such bound.
      ASSERT_LE(match.captured(2).toInt(), 100) << lost.toStdString();
    }
    const QString recent = Labels.RecentLostLabel.Caption();
    if (!recent.isEmpty()) {
      const auto match = recentLost.match(recent);
      ASSERT_TRUE(match.hasMatch()) << recent.toStdString();
      for (int n = 1; n <= 3; ++n) ASSERT_LE(match.captured(n).toInt(), 100) << recent.toStdString();
    }
  }
}

}  // namespace
