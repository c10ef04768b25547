#include "PingGraph.h"

#include "HSLUtils.h"

#include "support/Util.h"

#include <QString>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int32_t FirstPoint = 1;
constexpr int32_t LastPoint = static_cast<int32_t>(TPingGraph::GraphPoints.size()) - 1;

// Rows from the top point (row 0) down to the bottom point.
constexpr long double ScaleRows = 40;

// Base-10 logarithm of a value taken as a 32-bit float, in extended precision.
long double Log10Single(int32_t value)
{
  return std::log10(static_cast<long double>(static_cast<float>(value)));
}

QString ScaleCaption(int32_t point)
{
  return QStringLiteral("%1 -").arg(point);
}

}  // namespace

TPingGraph::TPingGraph(const TPingHistory& history, TPaintCanvas& canvas, TStatsLabels& labels)
    : FHistory(history), FCanvas(canvas), FLabels(labels)
{
}

void TPingGraph::ShowReply(int32_t i)
{
  ShowStatistics();
  UpdatePaintBox(i);
}

void TPingGraph::ShowStatistics()
{
  const TPingHistory& h = FHistory;
  FLabels.LastPacketLabel.SetCaption(QStringLiteral("%1 (%2ms)").arg(h.LastSequenceNumberReceived).arg(h.LastRTT));
  FLabels.TotalRTTLabel.SetCaption(QStringLiteral("%1ms (%2ms - %3ms)").arg(h.TotalAverage()).arg(h.Min).arg(h.Max));
  UpdateTotalLostLabel();
  if (h.RecentShown()) {
    FLabels.RecentRTTLabel.SetCaption(
        QStringLiteral("%1ms (%2ms - %3ms)").arg(h.RecentAverage).arg(h.MinRTT).arg(h.MaxRTT));
    FLabels.RecentLostLabel.SetCaption(
        QStringLiteral("%1% (%2% - %3%)").arg(h.RecentLost).arg(h.MinLost).arg(h.MaxLost));
  }
}

void TPingGraph::ClearResults()
{
  FLabels.LastPacketLabel.SetCaption({});
  FLabels.RecentRTTLabel.SetCaption({});
  FLabels.RecentLostLabel.SetCaption({});
  FLabels.TotalRTTLabel.SetCaption({});
  FLabels.TotalLostLabel.SetCaption({});
}

// A reply that overtook an earlier one counts as 0 lost (and so 0%), keeping the percentage
// within 0..100.
void TPingGraph::UpdateTotalLostLabel()
{
  QString text = QStringLiteral("%1 (%2%)").arg(FHistory.TotalLost()).arg(FHistory.TotalLostPercent());
  if (FHistory.LastLost >= 0) text += QStringLiteral(" (Last: %1)").arg(FHistory.LastLost);
  FLabels.TotalLostLabel.SetCaption(text);
}

void TPingGraph::ScaleIndexes(int32_t minRTT, int32_t maxRTT, int32_t& bottom, int32_t& top)
{
  const int32_t m = minRTT == 0 ? 1 : minRTT;
  // Largest table value not above m. The index bounds only matter for values that no reply can
  // produce (MinRTT and MaxRTT lie within 0..9999).
  bottom = LastPoint;
  while (bottom > FirstPoint && GraphPoints[bottom] > m) IncBy(bottom, -1);
  // Smallest table value that reaches maxRTT and lies above the bottom point.
  const int32_t bottomPoint = GraphPoints[bottom];
  top = FirstPoint;
  while (top < LastPoint && !(GraphPoints[top] >= maxRTT && GraphPoints[top] > bottomPoint)) IncBy(top, 1);
}

float TPingGraph::PointValue(int32_t index)
{
  return static_cast<float>(Log10Single(GraphPoints[index]));
}

float TPingGraph::RowsPerDecade(float minValue, float maxValue)
{
  return static_cast<float>(ScaleRows / (static_cast<long double>(maxValue) - minValue));
}

int32_t TPingGraph::BarTop(int32_t value, float minValue, float rowsPerDecade)
{
  const int32_t v = value <= 0 ? 1 : value;
  const long double x = (Log10Single(v) - minValue) * rowsPerDecade;
  const int32_t row = 40 - static_cast<int32_t>(x);
  return row < 1 ? 1 : row;
}

bool TPingGraph::SetMaxMinGraphPoints()
{
  bool changed = false;
  int32_t bottom = 0;
  int32_t top = 0;
  ScaleIndexes(FHistory.MinRTT, FHistory.MaxRTT, bottom, top);
  if (GraphPoints[bottom] != MinGraphPoint) {
    MinGraphPoint = GraphPoints[bottom];
    MinGraphIndex = bottom;
    MinGraphValue = PointValue(bottom);
    changed = true;
  }
  if (GraphPoints[top] != MaxGraphPoint) {
    MaxGraphPoint = GraphPoints[top];
    MaxGraphIndex = top;
    MaxGraphValue = PointValue(top);
    changed = true;
  }

  if (!changed) return false;

  GraphScaleValue = RowsPerDecade(MinGraphValue, MaxGraphValue);
  FLabels.TopScaleLabel.SetCaption(ScaleCaption(MaxGraphPoint));
  FLabels.BottomScaleLabel.SetCaption(ScaleCaption(MinGraphPoint));
  UpdateMidScaleLabel();
  return true;
}

// A table value between the two points, shown at its own row; hidden when the points are
// neighbours in the table. With two middle candidates the one nearer the geometric middle wins,
// judged by integer ratios to the outer points; a tie keeps the lower one.
void TPingGraph::UpdateMidScaleLabel()
{
  TLabelModel& label = FLabels.MidScaleLabel;
  if (MaxGraphIndex <= MinGraphIndex + 1) {
    label.SetVisible(false);
    return;
  }
  int32_t mid = (MinGraphIndex + MaxGraphIndex) / 2;
  if ((MinGraphIndex + MaxGraphIndex) % 2 != 0 &&
      MaxGraphPoint / GraphPoints[mid + 1] > GraphPoints[mid] / MinGraphPoint)
    ++mid;
  label.SetCaption(ScaleCaption(GraphPoints[mid]));
  label.SetTop(FLabels.TopScaleLabel.Top() + CalcMidPoint(GraphPoints[mid]) - 1);
  label.SetVisible(true);
}

int32_t TPingGraph::CalcMidPoint(int32_t value) const
{
  return BarTop(value, MinGraphValue, GraphScaleValue);
}

void TPingGraph::PaintBox1Paint()
{
  FCanvas.SetBrushColor(clBlack);
  FCanvas.FillRect(1, 1, FCanvas.Width(), FCanvas.Height());
  PaintBox1Graph();
}

int32_t TPingGraph::StaleShifts() const
{
  const uint64_t shifts = FHistory.Shifts - FDrawnShifts;
  return shifts >= SlotCount ? SlotCount : static_cast<int32_t>(shifts);
}

void TPingGraph::PaintBox1Graph()
{
  FDrawnShifts = FHistory.Shifts;
  for (int32_t i = 1; i <= SlotCount; ++i) PaintBox1GraphSingle(i);
  FCanvasDrawn = true;
}

// Moving a bar two columns per shift gives the pixels that drawing it in its new slot would: a
// bar depends only on its slot's three array elements and the scale, and a shift moves the
// elements without touching the scale.
void TPingGraph::ScrollGraph()
{
  const int32_t opened = StaleShifts();
  if (!FCanvasDrawn || opened >= SlotCount) {
    PaintBox1Graph();
    return;
  }
  FDrawnShifts = FHistory.Shifts;
  if (opened == 0) return;
  FCanvas.ScrollLeft(2 * opened, 1, FCanvas.Height());
  for (int32_t i = SlotCount - opened + 1; i <= SlotCount; ++i) PaintBox1GraphSingle(i);
}

// Each bar repaints rows 1..Height-1 of its two columns, so no background fill is needed first.
void TPingGraph::PaintBox1GraphSingle(int32_t i)
{
  if (i < 1 || i > SlotCount) throw std::logic_error("Assertion failure (PING1)");
  // A bar drawn for the shifted state over a canvas not yet scrolled mixes the two.
  if (FHistory.Shifts != FDrawnShifts) FCanvasDrawn = false;
  const int left = 2 * i - 2;
  const int right = 2 * i;
  const int bottom = FCanvas.Height();
  FCanvas.SetBrushColor(SlotColor(i));
  if (!FHistory.PingArray[i]) {
    FCanvas.FillRect(left, 1, right, bottom);
    return;
  }
  const int32_t t = CalcMidPoint(FHistory.RTTArray[i]);
  FCanvas.FillRect(left, t, right, bottom);
  if (t > 1) {
    FCanvas.SetBrushColor(clBlack);
    FCanvas.FillRect(left, 1, right, t);
  }
}

void TPingGraph::UpdatePaintBox(int32_t i)
{
  if (SetMaxMinGraphPoints())
    PaintBox1Graph();
  else
    PaintBox1GraphSingle(i);
}

TColor TPingGraph::SlotColor(const TPingHistory& history, int32_t i)
{
  if (history.PingArray[i]) return GetRTTColor(history.RTTArray[i]);
  return history.RunStartArray[i] ? clBlue : clBlack;
}

// The colours of the 991 distinct times are worked out once: the board redraws every bar of
// every row at each frame, and a colour costs a logarithm and a colour conversion.
TColor TPingGraph::GetRTTColor(int32_t rtt)
{
  if (rtt < 10) rtt = 10;
  if (rtt > 1000) rtt = 1000;
  static const std::array<TColor, 1001> colours = [] {
    std::array<TColor, 1001> table{};
    for (int32_t t = 10; t <= 1000; ++t) {
      const long double h = 0.936L - 0.312L * Log10Single(t);
      table[static_cast<size_t>(t)] = HSLToColor(static_cast<double>(h), 1.0, 0.55);
    }
    return table;
  }();
  return colours[static_cast<size_t>(rtt)];
}
