#pragma once

#include "echo/Ping.h"
#include "support/DateTime.h"

#include <array>
#include <cstdint>

// The rolling history of the last 180 send slots (slot 180 newest) and the statistics of the
// current run, as numbers: no texts, no drawing. The request with identifier ID lives in slot
// ID - LastPingSeq + 180. Main thread only.
//
// Arrays are indexed by slot 1..180; element 0 is unused.
class TPingHistory {
public:
  static constexpr int32_t SlotCount = 180;
  // Replies of this many milliseconds or more are ignored.
  static constexpr int32_t RTTLimit = 10000;

  // Shifts the history one slot to the left; slot 180 becomes empty. Called by every send tick.
  void MoveArray();
  // Two shifts, then the run-start mark at slot 179.
  void MarkRunStart();
  // Restarts the statistics of a run; the history carries over.
  void ResetStatistics();
  // Folds one reply into its slot and the statistics and returns that slot (1..180); replies
  // outside the history or of RTTLimit ms or more only update LastSequenceNumberReceived and
  // give 0.
  int32_t PingReceived(const TPingData& pingData);

  // Whether the recent figures (RecentAverage, MinRTT, MaxRTT, RecentLost, MinLost, MaxLost) are
  // those of a full history of this run, as they are from the 180th shift of a run on.
  bool RecentShown() const { return LastPingSeq >= SlotCount; }
  // The average of the run's accepted replies, rounded half to even; 0 before the first.
  int64_t TotalAverage() const;
  // Requests from identifier 0 up to the latest reply that have no accepted reply (never
  // negative: a reply that overtook an earlier one counts that one as answered), and their
  // share of the requests up to the latest reply in whole percent.
  int64_t TotalLost() const;
  int64_t TotalLostPercent() const;

  // Statistics of the run (ms and percentages).
  int32_t Min = 0;
  int32_t Max = 0;
  int64_t Total = 0;
  int32_t MinLost = 0;
  int32_t MaxLost = 0;
  int32_t ReceiveCount = 0;
  int32_t LastLost = 0;      // identifier just before the latest gap; -1 while none
  int32_t LastReceived = 0;  // previously accepted identifier; -1 before the first

  // The history: whether a slot holds a reply, its round-trip time, and whether it holds the
  // mark of a run's start.
  std::array<bool, SlotCount + 1> PingArray{};
  std::array<int32_t, SlotCount + 1> RTTArray{};
  std::array<bool, SlotCount + 1> RunStartArray{};
  // Each slot's round-trip time in µs, beside the whole ms above that the window draws.
  std::array<int64_t, SlotCount + 1> RTTArrayUs{};

  uint16_t StartPos = 0;  // slot of the latest run-start mark; 0 once it has scrolled out
  int32_t LastSequenceNumberReceived = 0;
  uint16_t LastRTT = 0;
  int32_t LastPingSeq = 0;  // shifts since the run's reset: identifier of the newest request
  // The recent window's figures as of the latest accepted reply: extremes and truncated
  // average of its answered slots, its loss in percent with the run's lowest and highest.
  int32_t MinRTT = 0;
  int32_t MaxRTT = 0;
  int32_t RecentAverage = 0;
  int32_t RecentLost = 0;
  // The same to the µs: the latest accepted reply, and the recent window's extremes and average
  // (rounded half to even), for views that show tenths of a millisecond.
  int64_t LastRTTUs = 0;
  int64_t MinRTTUs = 0;
  int64_t MaxRTTUs = 0;
  int64_t RecentAverageUs = 0;

  TDateTime LastPacketReceived = 0;  // local time

  // Shifts since the history was made, never reset: a drawing of the history knows by it how
  // far the history has moved since it was drawn.
  uint64_t Shifts = 0;
};
