#include "BoardGraphDelegate.h"

#include "graph/Colors.h"
#include "graph/PingGraph.h"
#include "monitor/Monitor.h"

#include <QPainter>

namespace {

// The main graph's height in rows: the bar of a round-trip time begins at its BarTop row of these.
constexpr int MainGraphRows = 50;

}  // namespace

void TBoardGraphDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  const auto* monitor = static_cast<const TMonitor*>(index.data(Qt::UserRole).value<void*>());
  if (!monitor) return;
  const TPingHistory& history = monitor->History();
  const QRect cell = option.rect.adjusted(2, 2, -2, -2);
  const int height = std::min(cell.height(), GraphHeight);
  const QRect area(cell.left(), cell.top() + (cell.height() - height) / 2, GraphWidth, height);
  painter->fillRect(area, Qt::black);

  int32_t bottom = 0;
  int32_t top = 0;
  TPingGraph::ScaleIndexes(history.MinRTT, history.MaxRTT, bottom, top);
  const float minValue = TPingGraph::PointValue(bottom);
  const float rowsPerDecade = TPingGraph::RowsPerDecade(minValue, TPingGraph::PointValue(top));
  for (int32_t i = 1; i <= TPingHistory::SlotCount; ++i) {
    const TColor colour = TPingGraph::SlotColor(history, i);
    if (colour == clBlack) continue;
    const int x = area.left() + i - 1;
    int barTop = area.top();
    if (history.PingArray[i])
      barTop += TPingGraph::BarTop(history.RTTArray[i], minValue, rowsPerDecade) * height / MainGraphRows;
    painter->fillRect(QRect(x, barTop, 1, area.bottom() + 1 - barTop), ColorToQColor(colour));
  }
}

QSize TBoardGraphDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
  return {GraphWidth + 4, GraphHeight + 4};
}
