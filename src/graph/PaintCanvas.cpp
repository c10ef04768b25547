#include "PaintCanvas.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

TPaintCanvas::TPaintCanvas(int width, int height)
    : FImage(width, height, QImage::Format_RGB32), FBrush(qRgb(0, 0, 0))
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
  Changed(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TPaintCanvas::ScrollLeft(int columns, int top, int bottom)
{
  top = std::max(top, 0);
  bottom = std::min(bottom, Height());
  if (columns <= 0 || columns >= Width() || bottom <= top) return;
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
    std::copy(line + columns, line + Width(), line);
  }
  Changed(QRect(0, top, Width(), bottom - top));
}

QRect TPaintCanvas::TakeChanged()
{
  return std::exchange(FChanged, QRect());
}

void TPaintCanvas::Changed(const QRect& area)
{
  FChanged |= area;
  if (OnChanged) OnChanged();
}

TColor TPaintCanvas::Pixel(int x, int y) const
{
  if (x < 0 || y < 0 || x >= Width() || y >= Height())
    throw std::out_of_range("TPaintCanvas::Pixel: point outside the canvas");
  return QColorToColor(QColor(FImage.pixel(x, y)));
}
