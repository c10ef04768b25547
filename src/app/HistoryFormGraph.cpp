/*
 * Reduces history samples to one summary per pixel column, paints them, and turns a mouse drag
 * back into a time span. Rendering takes two passes over the columns: the first finds the lowest
 * and highest round-trip time to choose the scale, the second paints against it. The view keeps
 * the finished picture, so a repaint copies it and adds the drag's overlay; SetSpan and a resize
 * make a new one. TimeAt must use the same left margin as the renderer, or selections would shift.
 */
#include "HistoryFormGraph.h"

#include "graph/Colors.h"
#include "graph/PingGraph.h"
#include "history/HistoryColumns.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int TopMargin = 6;
constexpr int BottomMargin = 18;  // the span's ends
constexpr int ScaleRows = 40;     // the main graph's rows from the top point to the bottom one

// Round-trip times as the main graph's scale takes them: whole ms, at least 1.
int32_t WholeMs(int32_t us)
{
  // 400 us rounds to 0 and is raised to 1, so no reply reaches the logarithmic scale as 0; 1500 us
  // gives 2.
  return std::max(1, static_cast<int32_t>(std::lround(us / 1000.0)));
}

QString PointText(int32_t ms)
{
  return ms >= 1000 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

}  // namespace

QImage RenderHistoryGraph(std::span<const THistorySample> samples, int64_t sinceMs, int64_t untilMs, QSize size)
{
  // At least 50 by 26 pixels, which leaves a plot of 2 by 2 however small the widget is.
  QImage image(size.expandedTo(QSize(THistoryGraphView::ScaleMargin + 2, TopMargin + BottomMargin + 2)),
               QImage::Format_RGB32);
  image.fill(Qt::black);
  const int plotWidth = image.width() - THistoryGraphView::ScaleMargin;
  const int plotHeight = image.height() - TopMargin - BottomMargin;
  const std::vector<THistoryColumn> columns = ComputeColumns(samples, sinceMs, untilMs, plotWidth);

  int32_t lowest = INT32_MAX, highest = 0;
  for (const THistoryColumn& column : columns)
    if (column.Replies() > 0) {
      lowest = std::min(lowest, WholeMs(column.MinUs));
      highest = std::max(highest, WholeMs(column.MaxUs));
    }
  // Replies count as at least 1 ms, so 0 here means that no column had one; both ends then become
  // 1 in place of INT32_MAX and 0.
  if (highest == 0) lowest = highest = 1;
  int32_t bottom = 0, top = 0;
  TPingGraph::ScaleIndexes(lowest, highest, bottom, top);
  const float minValue = TPingGraph::PointValue(bottom);
  const float rowsPerDecade = TPingGraph::RowsPerDecade(minValue, TPingGraph::PointValue(top));
  // Rows count downwards from the top point: with a plot 200 pixels high, row 10 lies at 6 + 10 *
  // 200 / 40 = 56. Times below the bottom point are held at the last row.
  const auto y = [&](int32_t ms) {
    const int row = std::min(TPingGraph::BarTop(ms, minValue, rowsPerDecade), ScaleRows);
    return TopMargin + row * plotHeight / ScaleRows;
  };

  QPainter painter(&image);
  for (size_t i = 0; i < columns.size(); ++i) {
    const THistoryColumn& column = columns[i];
    const int x = THistoryGraphView::ScaleMargin + static_cast<int>(i);
    if (column.Lost > 0) {
      // 1 lost of 10 gives 60 + 19 = 79, so slight loss still shows; all lost gives 255. The extra
      // pixel of height covers the last row, at TopMargin + plotHeight.
      const int alpha = 60 + 195 * column.Lost / column.Requests;
      painter.fillRect(x, TopMargin, 1, plotHeight + 1, QColor(160, 0, 0, alpha));
    }
    if (column.Replies() == 0) continue;
    const QColor color = ColorToQColor(TPingGraph::GetRTTColor(WholeMs(column.MedianUs)));
    // Longer times lie higher, so the slowest reply gives the band's top. The + 1 below keeps one
    // pixel when both ends share a row.
    const int bandTop = y(WholeMs(column.MaxUs)), bandBottom = y(WholeMs(column.MinUs));
    painter.fillRect(x, bandTop, 1, bandBottom - bandTop + 1, color.darker(250));
    painter.fillRect(x, y(WholeMs(column.MedianUs)) - 1, 1, 3, color);
  }

  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  const int32_t topPoint = TPingGraph::GraphPoints[static_cast<size_t>(top)];
  const int32_t bottomPoint = TPingGraph::GraphPoints[static_cast<size_t>(bottom)];
  painter.drawText(QRect(0, y(topPoint) - 7, THistoryGraphView::ScaleMargin - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                   PointText(topPoint));
  painter.drawText(QRect(0, y(bottomPoint) - 7, THistoryGraphView::ScaleMargin - 4, 14),
                   Qt::AlignRight | Qt::AlignVCenter, PointText(bottomPoint));
  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  const QRect timeRow(THistoryGraphView::ScaleMargin, image.height() - BottomMargin + 2, plotWidth, BottomMargin - 2);
  painter.drawText(timeRow, Qt::AlignLeft | Qt::AlignVCenter, QDateTime::fromMSecsSinceEpoch(sinceMs).toString(format));
  painter.drawText(timeRow, Qt::AlignRight | Qt::AlignVCenter,
                   QDateTime::fromMSecsSinceEpoch(untilMs).toString(format));
  return image;
}

THistoryGraphView::THistoryGraphView(QWidget* parent) : QWidget(parent)
{
  setMinimumSize(400, 160);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("History graph"));
}

// The samples are not copied, and a resize reads them again: the caller must keep them in place
// until the next SetSpan.
void THistoryGraphView::SetSpan(std::span<const THistorySample> samples, int64_t sinceMs, int64_t untilMs)
{
  FSamples = samples;
  FSinceMs = sinceMs;
  FUntilMs = std::max(untilMs, sinceMs + 1);
  Render();
}

int64_t THistoryGraphView::TimeAt(int x) const
{
  const int plotWidth = std::max(1, width() - ScaleMargin);
  // The clamp admits plotWidth itself, so a drag to the right edge reaches the span's end. With
  // 400 pixels for an hour, x = 248 is column 200, 30 minutes in.
  const int column = std::clamp(x - ScaleMargin, 0, plotWidth);
  return FSinceMs + (FUntilMs - FSinceMs) * column / plotWidth;
}

void THistoryGraphView::Render()
{
  FPicture = RenderHistoryGraph(FSamples, FSinceMs, FUntilMs, size());
  update();
}

void THistoryGraphView::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.drawImage(0, 0, FPicture);
  if (FDragFrom >= 0 && FDragTo >= 0) {
    const int left = std::min(FDragFrom, FDragTo), right = std::max(FDragFrom, FDragTo);
    painter.fillRect(left, 0, right - left + 1, height(), QColor(255, 255, 255, 60));
  }
}

void THistoryGraphView::resizeEvent(QResizeEvent*)
{
  Render();
}

void THistoryGraphView::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton) return;
  FDragFrom = FDragTo = std::max(ScaleMargin, static_cast<int>(event->position().x()));
  update();
}

void THistoryGraphView::mouseMoveEvent(QMouseEvent* event)
{
  if (FDragFrom < 0) return;
  FDragTo = std::clamp(static_cast<int>(event->position().x()), ScaleMargin, width());
  update();
}

void THistoryGraphView::mouseReleaseEvent(QMouseEvent* event)
{
  if (FDragFrom < 0 || event->button() != Qt::LeftButton) return;
  const int left = std::min(FDragFrom, FDragTo), right = std::max(FDragFrom, FDragTo);
  FDragFrom = FDragTo = -1;
  update();
  // A click, or a drag of a pixel or two, is no selection.
  if (right - left < 3) return;
  // Both times are worked out before the signal goes out, so a receiver may call SetSpan from it.
  emit ZoomRequested(TimeAt(left), TimeAt(right));
}
