#pragma once

#include "PaintCanvas.h"
#include "StatsLabels.h"
#include "echo/Ping.h"
#include "graph/Colors.h"
#include "support/DateTime.h"

#include <array>
#include <cstdint>

// The rolling history of the last 180 send slots (slot 180 newest), the statistics of the current
// run with their five texts, and the bar graph of the history on a self-ranging logarithmic scale.
// The request with identifier ID lives in slot ID - LastPingSeq + 180. Main thread only.
//
// Arrays are indexed by slot 1..180; element 0 is unused.
class TPingHistory {
public:
  static constexpr int32_t SlotCount = 180;
  // Replies of this many milliseconds or more are ignored.
  static constexpr int32_t RTTLimit = 10000;

  TPingHistory(TPaintCanvas& canvas, TStatsLabels& labels);

  // Shifts the history one slot to the left; slot 180 becomes empty. Called by every send tick.
  void MoveArray();
  // Two shifts, then the blue run-start marker at slot 179, then all bars redrawn.
  void MarkRunStart();
  // Restarts the statistics of a run and clears the five result texts; the history and the scale
  // carry over.
  void ResetStatistics();
  // Folds one reply into its slot and the statistics; replies outside the history or of
  // RTTLimit ms or more only update LastSequenceNumberReceived.
  void PingReceived(const TPingData& pingData);

  // Chooses the scale points from MinRTT and MaxRTT; on a change stores the scale, updates the
  // three scale labels and returns true.
  bool SetMaxMinGraphPoints();
  // The pixel row where the bar of a round-trip time begins on the current scale, at least 1.
  int32_t CalcMidPoint(int32_t value) const;
  // Whole repaint: black background (all but row 0 and column 0), then every bar.
  void PaintBox1Paint();
  void PaintBox1Graph();
  // The send tick's drawing: the same picture as PaintBox1Graph, made by moving the bars already
  // drawn to the left and drawing only the slots that the shifts since then have opened. Falls
  // back to drawing every bar when the canvas does not hold the drawing of the state before
  // those shifts.
  void ScrollGraph();
  // Draws the bar of one slot; throws std::logic_error for a slot outside 1..180.
  void PaintBox1GraphSingle(int32_t i);
  // After a reply to slot i: every bar when the scale moved, else just that one.
  void UpdatePaintBox(int32_t i);
  // The bar colour of a round-trip time: blue at 10 ms and less, green at 100, red from 1000.
  static TColor GetRTTColor(int32_t rtt);

  // Values of the scale, indexed 1..13 (element 0 unused).
  static constexpr std::array<uint16_t, 14> GraphPoints{0,   1,   2,   5,    10,   20,   50,
                                                        100, 200, 500, 1000, 2000, 5000, 10000};

  // Statistics of the run (ms and percentages).
  int32_t Min = 0;
  int32_t Max = 0;
  int64_t Total = 0;
  int32_t MinLost = 0;
  int32_t MaxLost = 0;
  int32_t ReceiveCount = 0;
  int32_t LastLost = 0;      // identifier just before the latest gap; -1 while none
  int32_t LastReceived = 0;  // previously accepted identifier; -1 before the first

  // The history.
  std::array<bool, SlotCount + 1> PingArray{};
  std::array<TColor, SlotCount + 1> PingColArray{};
  std::array<int32_t, SlotCount + 1> RTTArray{};

  uint16_t StartPos = 0;  // slot of the run-start marker; 0 once it has scrolled out
  int32_t LastSequenceNumberReceived = 0;
  uint16_t LastRTT = 0;
  int32_t LastPingSeq = 0;  // shifts since the run's reset: identifier of the newest request
  int32_t MinRTT = 0;       // extremes of the answered slots in the recent window
  int32_t MaxRTT = 0;

  // The graph scale: bottom point at row 40, top point at row 0.
  uint16_t MinGraphPoint = 0;
  uint16_t MaxGraphPoint = 0;
  float MinGraphValue = 0;  // log10 of the points
  float MaxGraphValue = 0;
  int32_t MinGraphIndex = 0;
  int32_t MaxGraphIndex = 0;
  float GraphScaleValue = 0;  // rows per decade

  TDateTime LastPacketReceived = 0;  // local time

private:
  void UpdateTotalLostLabel();
  void UpdateMidScaleLabel();

  TPaintCanvas& FCanvas;
  TStatsLabels& FLabels;
  // The canvas holds the drawing of every bar as it was FStaleShifts shifts ago.
  bool FCanvasDrawn = false;
  int32_t FStaleShifts = 0;
};
