/*
 * Paints a hop's recent round-trip times as a small bar graph in its table cell. paint fits the
 * picture to the cell, and Picture builds it afresh on each call from the hop's books and the
 * shared scale, both fetched through the model's roles. TPingGraph turns that scale into bar
 * heights and colours, so no state is kept between paints.
 */
#include "PathGraphDelegate.h"

#include "PathModel.h"
#include "graph/Colors.h"
#include "graph/PingGraph.h"
#include "path/PathHop.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

namespace {

// The main graph's height in rows: the bar of a round-trip time begins at its BarTop row of these.
constexpr int MainGraphRows = 50;

}  // namespace

QImage TPathGraphDelegate::Picture(const QModelIndex& index, int height)
{
  QImage picture(TPathModel::GraphRequests, std::max(height, 1), QImage::Format_RGB32);
  picture.fill(Qt::black);
  // An index without data yields a null pointer here, which leaves the picture black. The void
  // pointer type must match what TPathModel::Cell stores.
  const auto* hop = static_cast<const THopBooks*>(index.data(TPathModel::HopRole).value<const void*>());
  if (!hop) return picture;
  const QPoint scale = index.data(TPathModel::ScaleRole).toPoint();
  int32_t bottom = 0;
  int32_t top = 0;
  TPingGraph::ScaleIndexes(scale.x(), scale.y(), bottom, top);
  const float minValue = TPingGraph::PointValue(bottom);
  const float rowsPerDecade = TPingGraph::RowsPerDecade(minValue, TPingGraph::PointValue(top));

  const std::deque<THopSample>& recent = hop->Recent();
  const int shown = static_cast<int>(std::min(recent.size(), static_cast<size_t>(TPathModel::GraphRequests)));
  // With 50 samples first is 130, so columns 0 to 129 stay black.
  const int first = TPathModel::GraphRequests - shown;
  auto sample = recent.end() - shown;
  for (int x = first; x < TPathModel::GraphRequests; ++x, ++sample) {
    if (sample->RttUs < 0) continue;
    // Whole milliseconds, as the main graph's scale and colours take them; a sub-millisecond
    // answer stands at the bottom of the scale, not at none.
    const auto ms = static_cast<int32_t>(std::max<int64_t>(1, (sample->RttUs + 500) / 1000));
    // Row 25 of 50 becomes pixel 10 at height 20; the cap leaves every answer at least one pixel
    // of bar.
    const int barTop = std::min(picture.height() - 1,
                                TPingGraph::BarTop(ms, minValue, rowsPerDecade) * picture.height() / MainGraphRows);
    const QRgb pixel = ColorToQColor(TPingGraph::GetRTTColor(ms)).rgb();
    for (int y = barTop; y < picture.height(); ++y) reinterpret_cast<QRgb*>(picture.scanLine(y))[x] = pixel;
  }
  return picture;
}

void TPathGraphDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  const QRect cell = option.rect.adjusted(2, 2, -2, -2);
  const int height = std::min(cell.height(), GraphHeight);
  if (height <= 0) return;
  painter->drawImage(QPoint(cell.left(), cell.top() + (cell.height() - height) / 2), Picture(index, height));
}

QSize TPathGraphDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
  // The 4 makes up for the 2 pixels paint trims from each side.
  return {TPathModel::GraphRequests + 4, GraphHeight + 4};
}
