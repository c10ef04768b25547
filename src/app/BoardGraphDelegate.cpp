#include "BoardGraphDelegate.h"

#include "graph/Colors.h"
#include "graph/PingGraph.h"
#include "monitor/Monitor.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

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
  if (height <= 0) return;

  // The picture is made in memory, a column of pixels per slot, and drawn in one piece.
  QImage picture(GraphWidth, height, QImage::Format_RGB32);
  picture.fill(Qt::black);
  int32_t bottom = 0;
  int32_t top = 0;
  TPingGraph::ScaleIndexes(history.MinRTT, history.MaxRTT, bottom, top);
  const float minValue = TPingGraph::PointValue(bottom);
  const float rowsPerDecade = TPingGraph::RowsPerDecade(minValue, TPingGraph::PointValue(top));
  for (int32_t i = 1; i <= TPingHistory::SlotCount; ++i) {
    const TColor colour = TPingGraph::SlotColor(history, i);
    if (colour == clBlack) continue;
    int barTop = 0;
    if (history.PingArray[i])
      barTop = std::min(height - 1,
                        TPingGraph::BarTop(history.RTTArray[i], minValue, rowsPerDecade) * height / MainGraphRows);
    const QRgb pixel = ColorToQColor(colour).rgb();
    for (int y = barTop; y < height; ++y) reinterpret_cast<QRgb*>(picture.scanLine(y))[i - 1] = pixel;
  }
  painter->drawImage(area.topLeft(), picture);
}

QSize TBoardGraphDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
  return {GraphWidth + 4, GraphHeight + 4};
}
