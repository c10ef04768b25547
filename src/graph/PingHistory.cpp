#include "PingHistory.h"

#include "support/Rounding.h"
#include "support/Util.h"

#include <QString>

TPingHistory::TPingHistory(TPaintCanvas& canvas, TStatsLabels& labels) : FCanvas(canvas), FLabels(labels) {}

void TPingHistory::MoveArray()
{
  if (StartPos > 0) --StartPos;
  for (int32_t i = 1; i < SlotCount; ++i) {
    PingArray[i] = PingArray[i + 1];
    RTTArray[i] = RTTArray[i + 1];
    PingColArray[i] = PingColArray[i + 1];
  }
  PingArray[SlotCount] = false;
  RTTArray[SlotCount] = -1;
  PingColArray[SlotCount] = clBlack;
  IncBy(LastPingSeq, 1);
  if (FStaleShifts < SlotCount) ++FStaleShifts;
}

void TPingHistory::MarkRunStart()
{
  MoveArray();
  MoveArray();
  StartPos = SlotCount - 1;
  PingColArray[StartPos] = clBlue;
  PaintBox1Graph();
}

void TPingHistory::ResetStatistics()
{
  Min = RTTLimit;
  Max = 0;
  Total = 0;
  ReceiveCount = 0;
  LastPingSeq = 0;
  MinLost = 100;
  MaxLost = 0;
  LastReceived = -1;
  LastLost = -1;
  FLabels.LastPacketLabel.SetCaption({});
  FLabels.RecentRTTLabel.SetCaption({});
  FLabels.RecentLostLabel.SetCaption({});
  FLabels.TotalRTTLabel.SetCaption({});
  FLabels.TotalLostLabel.SetCaption({});
}

void TPingHistory::PingReceived(const TPingData& pingData)
{
  const int32_t id = static_cast<int32_t>(pingData.ID);
  LastSequenceNumberReceived = id;

  // Signed 32-bit slot arithmetic, wrapping instead of overflowing on identifiers far away.
  const int32_t a = static_cast<int32_t>(pingData.ID + static_cast<uint32_t>(SlotCount) -
                                         static_cast<uint32_t>(LastPingSeq));
  if (a < 1 || a > SlotCount) return;

  const auto rtt = static_cast<uint16_t>(pingData.RTT);
  if (rtt >= RTTLimit) return;

  if (int64_t{id} > int64_t{LastReceived} + 1)
    LastLost = static_cast<int32_t>(pingData.ID - 1u);
  LastReceived = id;

  LastPacketReceived = Now();

  UpdateMin(Min, rtt);
  UpdateMax(Max, rtt);
  IncBy(ReceiveCount, 1);
  Total += rtt;
  const int64_t average = RoundHalfEven(static_cast<long double>(Total) / ReceiveCount);

  PingArray[a] = true;
  RTTArray[a] = rtt;
  PingColArray[a] = GetRTTColor(rtt);
  LastRTT = rtt;

  FLabels.LastPacketLabel.SetCaption(QStringLiteral("%1 (%2ms)").arg(LastSequenceNumberReceived).arg(LastRTT));
  FLabels.TotalRTTLabel.SetCaption(QStringLiteral("%1ms (%2ms - %3ms)").arg(average).arg(Min).arg(Max));
  UpdateTotalLostLabel();

  // The recent window ends at the slot just answered: later slots hold requests sent after it.
  MinRTT = RTTLimit;
  MaxRTT = 0;
  int32_t count = 0;
  int32_t sum = 0;
  for (int32_t i = 1; i <= a; ++i) {
    if (!PingArray[i]) continue;
    ++count;
    sum += RTTArray[i];
    UpdateMin(MinRTT, RTTArray[i]);
    UpdateMax(MaxRTT, RTTArray[i]);
  }

  // Recent figures only once the whole history belongs to this run.
  if (LastPingSeq >= SlotCount) {
    const int32_t recentLost = (a - count) * 100 / a;
    UpdateMin(MinLost, recentLost);
    UpdateMax(MaxLost, recentLost);
    FLabels.RecentRTTLabel.SetCaption(
        QStringLiteral("%1ms (%2ms - %3ms)").arg(sum / count).arg(MinRTT).arg(MaxRTT));
    FLabels.RecentLostLabel.SetCaption(
        QStringLiteral("%1% (%2% - %3%)").arg(recentLost).arg(MinLost).arg(MaxLost));
  }

  UpdatePaintBox(a);
}

// Requests from identifier 0 up to the latest reply that have no accepted reply. Held wide so it
// never wraps; a reply that overtook an earlier one can make the difference negative, which is
// shown as 0 (and so 0%), keeping the percentage within 0..100.
void TPingHistory::UpdateTotalLostLabel()
{
  const int64_t sent = int64_t{LastSequenceNumberReceived} + 1;
  int64_t lost = sent - ReceiveCount;
  if (lost < 0) lost = 0;
  const int64_t percentage = lost > 0 ? lost * 100 / sent : 0;
  QString text = QStringLiteral("%1 (%2%)").arg(lost).arg(percentage);
  if (LastLost >= 0) text += QStringLiteral(" (Last: %1)").arg(LastLost);
  FLabels.TotalLostLabel.SetCaption(text);
}
