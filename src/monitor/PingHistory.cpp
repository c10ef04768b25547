/*
 * Keeps request identifiers and array slots in step: a shift moves the arrays left and raises
 * LastPingSeq together, and a reply finds its slot from that count. An accepted reply updates the
 * run's totals, then slots 1 up to its own are rescanned for the recent figures. For a new run
 * ResetStatistics has to follow MarkRunStart, whose two shifts also raise LastPingSeq.
 */
#include "PingHistory.h"

#include "support/Rounding.h"
#include "support/Util.h"

#include <algorithm>
#include <climits>

void TPingHistory::MoveArray()
{
  if (StartPos > 0) --StartPos;
  for (int32_t i = 1; i < SlotCount; ++i) {
    PingArray[i] = PingArray[i + 1];
    RTTArray[i] = RTTArray[i + 1];
    RTTArrayUs[i] = RTTArrayUs[i + 1];
    RunStartArray[i] = RunStartArray[i + 1];
  }
  PingArray[SlotCount] = false;
  RTTArray[SlotCount] = -1;
  RTTArrayUs[SlotCount] = -1;
  RunStartArray[SlotCount] = false;
  IncBy(LastPingSeq, 1);
  ++Shifts;
}

void TPingHistory::MarkRunStart()
{
  MoveArray();
  MoveArray();
  StartPos = SlotCount - 1;
  RunStartArray[StartPos] = true;
}

void TPingHistory::ResetStatistics()
{
  // Above what PingReceived accepts, so the first accepted reply replaces it.
  Min = RTTLimit;
  Max = 0;
  Total = 0;
  ReceiveCount = 0;
  LastPingSeq = 0;
  MinLost = 100;
  MaxLost = 0;
  // With -1, identifier 0 opens no gap.
  LastReceived = -1;
  LastLost = -1;
}

int32_t TPingHistory::PingReceived(const TPingData& pingData)
{
  const int32_t id = static_cast<int32_t>(pingData.ID);
  LastSequenceNumberReceived = id;

  // Signed 32-bit slot arithmetic, wrapping instead of overflowing on identifiers far away.
  const int32_t a = static_cast<int32_t>(pingData.ID + static_cast<uint32_t>(SlotCount) -
                                         static_cast<uint32_t>(LastPingSeq));
  // With LastPingSeq 200, identifier 21 lands in slot 1, while 20 gives slot 0 and has scrolled
  // out.
  if (a < 1 || a > SlotCount) return 0;

  const auto rtt = static_cast<uint16_t>(pingData.RTT);
  if (rtt >= RTTLimit) return 0;

  // After 4, a reply to 7 sets LastLost to 6.
  if (int64_t{id} > int64_t{LastReceived} + 1) LastLost = static_cast<int32_t>(pingData.ID - 1u);
  LastReceived = id;

  LastPacketReceived = Now();

  UpdateMin(Min, rtt);
  UpdateMax(Max, rtt);
  IncBy(ReceiveCount, 1);
  Total += rtt;

  PingArray[a] = true;
  RTTArray[a] = rtt;
  LastRTT = rtt;
  RTTArrayUs[a] = pingData.RTTUs;
  LastRTTUs = pingData.RTTUs;

  // The recent window ends at the slot just answered: later slots hold requests sent after it.
  MinRTT = RTTLimit;
  MaxRTT = 0;
  int32_t count = 0;
  int32_t sum = 0;
  int64_t minUs = INT64_MAX;
  int64_t maxUs = 0;
  int64_t sumUs = 0;
  for (int32_t i = 1; i <= a; ++i) {
    if (!PingArray[i]) continue;
    ++count;
    sum += RTTArray[i];
    UpdateMin(MinRTT, RTTArray[i]);
    UpdateMax(MaxRTT, RTTArray[i]);
    sumUs += RTTArrayUs[i];
    minUs = std::min(minUs, RTTArrayUs[i]);
    maxUs = std::max(maxUs, RTTArrayUs[i]);
  }
  MinRTTUs = minUs;
  MaxRTTUs = maxUs;

  // Recent figures only once the whole history belongs to this run.
  if (RecentShown()) {
    // Slot a was just filled, so count is at least 1 and can divide. With a = 180 and 171
    // answered, the loss is 9 * 100 / 180 = 5.
    RecentLost = (a - count) * 100 / a;
    RecentAverage = sum / count;
    RecentAverageUs = RoundHalfEven(static_cast<long double>(sumUs) / count);
    UpdateMin(MinLost, RecentLost);
    UpdateMax(MaxLost, RecentLost);
  }
  return a;
}

int64_t TPingHistory::TotalAverage() const
{
  if (ReceiveCount <= 0) return 0;
  return RoundHalfEven(static_cast<long double>(Total) / ReceiveCount);
}

// Held wide so it never wraps.
int64_t TPingHistory::TotalLost() const
{
  // Duplicates raise ReceiveCount too, so the difference can drop below zero.
  const int64_t lost = int64_t{LastSequenceNumberReceived} + 1 - ReceiveCount;
  return lost < 0 ? 0 : lost;
}

int64_t TPingHistory::TotalLostPercent() const
{
  const int64_t lost = TotalLost();
  // A positive loss implies a divisor above zero; 2 lost of 10 gives 20.
  return lost > 0 ? lost * 100 / (int64_t{LastSequenceNumberReceived} + 1) : 0;
}
