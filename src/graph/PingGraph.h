#pragma once

#include "PaintCanvas.h"
#include "StatsLabels.h"
#include "graph/Colors.h"
#include "monitor/PingHistory.h"

#include <array>
#include <cstdint>

// Shows a history: the texts of its statistics, and its bar graph on a self-ranging logarithmic
// scale drawn onto a canvas. Reads the history, never changes it. Main thread only.
class TPingGraph {
public:
  static constexpr int32_t SlotCount = TPingHistory::SlotCount;

  TPingGraph(const TPingHistory& history, TPaintCanvas& canvas, TStatsLabels& labels);

  // After the history accepted a reply into slot i: the five result texts, then the graph (every
  // bar when the scale moved, else just that one).
  void ShowReply(int32_t i);
  // The five result texts of the history as it stands (after at least one accepted reply).
  void ShowStatistics();
  // Clears the five result texts, as a run's reset of the statistics does.
  void ClearResults();

  // Chooses the scale points from the history's MinRTT and MaxRTT; on a change stores the scale,
  // updates the three scale labels and returns true.
  bool SetMaxMinGraphPoints();
  // The pixel row where the bar of a round-trip time begins on the current scale, at least 1.
  int32_t CalcMidPoint(int32_t value) const;
  // Whole repaint: black background (all but row 0 and column 0), then every bar.
  void PaintBox1Paint();
  void PaintBox1Graph();
  // The send tick's drawing: the same picture as PaintBox1Graph, made by moving the bars already
  // drawn to the left and drawing only the slots that the shifts since then have opened. Falls
  // back to drawing every bar when the canvas does not hold the drawing of the history as it was
  // before those shifts.
  void ScrollGraph();
  // Draws the bar of one slot; throws std::logic_error for a slot outside 1..180.
  void PaintBox1GraphSingle(int32_t i);
  // After a reply to slot i: every bar when the scale moved, else just that one.
  void UpdatePaintBox(int32_t i);
  // The colour of a slot's bar: its round-trip time's colour, blue for a run-start mark, else
  // black.
  TColor SlotColor(int32_t i) const { return SlotColor(FHistory, i); }
  static TColor SlotColor(const TPingHistory& history, int32_t i);
  // The bar colour of a round-trip time: blue at 10 ms and less, green at 100, red from 1000.
  static TColor GetRTTColor(int32_t rtt);

  // The scale's arithmetic, for graphs drawn elsewhere on the same scale: the table indexes of the
  // bottom and top points for a history's extremes, a point's log10, the rows per decade between
  // two points' log10s, and the row where a bar begins (bottom point at row 40, at least 1).
  static void ScaleIndexes(int32_t minRTT, int32_t maxRTT, int32_t& bottom, int32_t& top);
  static float PointValue(int32_t index);
  static float RowsPerDecade(float minValue, float maxValue);
  static int32_t BarTop(int32_t value, float minValue, float rowsPerDecade);

  // Values of the scale, indexed 1..13 (element 0 unused).
  static constexpr std::array<uint16_t, 14> GraphPoints{0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};

  // The graph scale: bottom point at row 40, top point at row 0.
  uint16_t MinGraphPoint = 0;
  uint16_t MaxGraphPoint = 0;
  float MinGraphValue = 0;  // log10 of the points
  float MaxGraphValue = 0;
  int32_t MinGraphIndex = 0;
  int32_t MaxGraphIndex = 0;
  float GraphScaleValue = 0;  // rows per decade

private:
  void UpdateTotalLostLabel();
  void UpdateMidScaleLabel();
  // Shifts of the history since the canvas last held its drawing, at most SlotCount.
  int32_t StaleShifts() const;

  const TPingHistory& FHistory;
  TPaintCanvas& FCanvas;
  TStatsLabels& FLabels;
  // The canvas holds the drawing of every bar as the history was at FDrawnShifts shifts.
  bool FCanvasDrawn = false;
  uint64_t FDrawnShifts = 0;
};
