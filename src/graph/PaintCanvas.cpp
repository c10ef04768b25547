/*
 * Keeps a pixel image together with a running record of what changed in it. FillRect and
 * ScrollLeft alter the image first, then extend FChanged and call OnChanged. TakeChanged hands the
 * record over and starts an empty one, and Replay applies it to an older copy. Replay reads the
 * image's present pixels, so a record fits the canvas as it was when taken.
 */
#include "PaintCanvas.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

TPaintCanvas::TPaintCanvas(int width, int height) : FImage(width, height, QImage::Format_RGB32), FBrush(qRgb(0, 0, 0))
{
  FImage.fill(ColorToQColor(clBtnFace));
}

void TPaintCanvas::SetBrushColor(TColor color)
{
  FBrush = ColorToQColor(color).rgb();
}

void TPaintCanvas::FillRect(int left, int top, int right, int bottom)
{
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, Width());
  bottom = std::min(bottom, Height());
  if (right <= left || bottom <= top) return;
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
    std::fill(line + left, line + right, FBrush);
  }
  // This QRect constructor takes inclusive corners, hence the - 1 on the exclusive right and
  // bottom.
  Changed(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

namespace {

void MoveRowsLeft(QImage& image, int columns, int top, int bottom)
{
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The ranges overlap; a forward copy is right because the destination starts before the
    // source.
    std::copy(line + columns, line + image.width(), line);
  }
}

}  // namespace

void TPaintCanvas::ScrollLeft(int columns, int top, int bottom)
{
  top = std::max(top, 0);
  bottom = std::min(bottom, Height());
  if (columns <= 0 || columns >= Width() || bottom <= top) return;
  MoveRowsLeft(FImage, columns, top, bottom);

  // Successive scrolls of the same rows add up to one, and what changed in those rows before
  // moves with them; the opened columns count as changed, since they still hold the old pixels.
  const QRect rows(0, top, Width(), bottom - top);
  TCanvasChange& change = FChanged;
  const bool sameRows = change.Scrolled == 0 || (change.ScrollTop == top && change.ScrollBottom == bottom);
  // One rectangle cannot be moved in part, so earlier changes must lie wholly within the scrolled
  // rows. On a canvas 360 wide, two scrolls by 2 give Scrolled 4: the first one's opened columns
  // 358..359 move to 356..357, and Area grows to 356..359.
  if (sameRows && (change.Area.isEmpty() || rows.contains(change.Area)) && change.Scrolled + columns < Width()) {
    change.Scrolled += columns;
    change.ScrollTop = top;
    change.ScrollBottom = bottom;
    change.Area = change.Area.translated(-columns, 0) & rows;
    change.Area |= QRect(Width() - columns, top, columns, bottom - top);
  } else {
    // Not one scroll: every scrolled row is taken whole instead.
    if (change.Scrolled > 0) change.Area |= change.ScrolledRows(Width());
    // Replay then moves nothing, so Area has to cover the rows of the earlier scrolls as well as
    // these.
    change.Scrolled = 0;
    change.Area |= rows;
  }
  if (OnChanged) OnChanged();
}

TCanvasChange TPaintCanvas::TakeChanged()
{
  return std::exchange(FChanged, TCanvasChange());
}

void TPaintCanvas::Replay(const TCanvasChange& change, QImage& copy) const
{
  // The move comes first because Area is held in positions after the scroll.
  if (change.Scrolled > 0) MoveRowsLeft(copy, change.Scrolled, change.ScrollTop, change.ScrollBottom);
  const QRect area = change.Area & FImage.rect();
  if (area.isEmpty()) return;
  const auto bytes = static_cast<size_t>(area.width()) * sizeof(QRgb);
  for (int y = area.top(); y <= area.bottom(); ++y)
    std::memcpy(reinterpret_cast<QRgb*>(copy.scanLine(y)) + area.left(),
                reinterpret_cast<const QRgb*>(FImage.constScanLine(y)) + area.left(), bytes);
}

void TPaintCanvas::Changed(const QRect& area)
{
  FChanged.Area |= area;
  if (OnChanged) OnChanged();
}

TColor TPaintCanvas::Pixel(int x, int y) const
{
  if (x < 0 || y < 0 || x >= Width() || y >= Height())
    throw std::out_of_range("TPaintCanvas::Pixel: point outside the canvas");
  return QColorToColor(QColor(FImage.pixel(x, y)));
}
