// The graph side of the history: scale choice, bar drawing and bar colours.
#include "HSLUtils.h"
#include "PingHistory.h"

#include "support/Util.h"

#include <QString>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr int32_t FirstPoint = 1;
constexpr int32_t LastPoint = static_cast<int32_t>(TPingHistory::GraphPoints.size()) - 1;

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

bool TPingHistory::SetMaxMinGraphPoints()
{
  bool changed = false;
  const int32_t m = MinRTT == 0 ? 1 : MinRTT;

  // Largest table value not above m. The index bounds only matter for values that no reply can
  // produce (MinRTT and MaxRTT lie within 0..9999).
  int32_t bottom = LastPoint;
  while (bottom > FirstPoint && GraphPoints[bottom] > m) IncBy(bottom, -1);
  if (GraphPoints[bottom] != MinGraphPoint) {
    MinGraphPoint = GraphPoints[bottom];
    MinGraphIndex = bottom;
    MinGraphValue = static_cast<float>(Log10Single(MinGraphPoint));
    changed = true;
  }

  // Smallest table value that reaches MaxRTT and lies above the bottom point.
  const int32_t bottomPoint = GraphPoints[bottom];
  int32_t top = FirstPoint;
  while (top < LastPoint && !(GraphPoints[top] >= MaxRTT && GraphPoints[top] > bottomPoint)) IncBy(top, 1);
  if (GraphPoints[top] != MaxGraphPoint) {
    MaxGraphPoint = GraphPoints[top];
    MaxGraphIndex = top;
    MaxGraphValue = static_cast<float>(Log10Single(MaxGraphPoint));
    changed = true;
  }

  if (!changed) return false;

  GraphScaleValue = static_cast<float>(ScaleRows / (static_cast<long double>(MaxGraphValue) - MinGraphValue));
  FLabels.TopScaleLabel.SetCaption(ScaleCaption(MaxGraphPoint));
  FLabels.BottomScaleLabel.SetCaption(ScaleCaption(MinGraphPoint));
  UpdateMidScaleLabel();
  return true;
}

// A table value between the two points, shown at its own row; hidden when the points are
// neighbours in the table. With two middle candidates the one nearer the geometric middle wins,
// judged by integer ratios to the outer points; a tie keeps the lower one.
void TPingHistory::UpdateMidScaleLabel()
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

int32_t TPingHistory::CalcMidPoint(int32_t value) const
{
  const int32_t v = value <= 0 ? 1 : value;
  const long double x = (Log10Single(v) - MinGraphValue) * GraphScaleValue;
  const int32_t row = 40 - static_cast<int32_t>(x);
  return row < 1 ? 1 : row;
}

void TPingHistory::PaintBox1Paint()
{
  FCanvas.SetBrushColor(clBlack);
  FCanvas.FillRect(1, 1, FCanvas.Width(), FCanvas.Height());
  PaintBox1Graph();
}

void TPingHistory::PaintBox1Graph()
{
  FStaleShifts = 0;
  for (int32_t i = 1; i <= SlotCount; ++i) PaintBox1GraphSingle(i);
  FCanvasDrawn = true;
}

// Moving a bar two columns per shift gives the pixels that drawing it in its new slot would: a
// bar depends only on its slot's three array elements and the scale, and a shift moves the
// elements without touching the scale.
void TPingHistory::ScrollGraph()
{
  if (!FCanvasDrawn || FStaleShifts >= SlotCount) {
    PaintBox1Graph();
    return;
  }
  const int32_t opened = std::exchange(FStaleShifts, 0);
  if (opened == 0) return;
  FCanvas.ScrollLeft(2 * opened, 1, FCanvas.Height());
  for (int32_t i = SlotCount - opened + 1; i <= SlotCount; ++i) PaintBox1GraphSingle(i);
}

// Each bar repaints rows 1..Height-1 of its two columns, so no background fill is needed first.
void TPingHistory::PaintBox1GraphSingle(int32_t i)
{
  if (i < 1 || i > SlotCount) throw std::logic_error("Assertion failure (PING1)");
  // A bar drawn for the shifted state over a canvas not yet scrolled mixes the two.
  if (FStaleShifts > 0) FCanvasDrawn = false;
  const int left = 2 * i - 2;
  const int right = 2 * i;
  const int bottom = FCanvas.Height();
  FCanvas.SetBrushColor(PingColArray[i]);
  if (!PingArray[i]) {
    FCanvas.FillRect(left, 1, right, bottom);
    return;
  }
  const int32_t t = CalcMidPoint(RTTArray[i]);
  FCanvas.FillRect(left, t, right, bottom);
  if (t > 1) {
    FCanvas.SetBrushColor(clBlack);
    FCanvas.FillRect(left, 1, right, t);
  }
}

void TPingHistory::UpdatePaintBox(int32_t i)
{
  if (SetMaxMinGraphPoints())
    PaintBox1Graph();
  else
    PaintBox1GraphSingle(i);
}

TColor TPingHistory::GetRTTColor(int32_t rtt)
{
  if (rtt < 10) rtt = 10;
  if (rtt > 1000) rtt = 1000;
  const long double h = 0.936L - 0.312L * Log10Single(rtt);
  return HSLToColor(static_cast<double>(h), 1.0, 0.55);
}
