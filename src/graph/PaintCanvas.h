#pragma once

#include "graph/Colors.h"

#include <QImage>
#include <QRect>
#include <functional>

// What changed on a canvas since it was last asked, as the steps that bring an earlier copy of it
// up to date: first move rows ScrollTop..ScrollBottom-1 of the copy Scrolled columns to the left,
// as ScrollLeft does, then take Area from the canvas.
struct TCanvasChange {
  int Scrolled = 0;
  int ScrollTop = 0;
  int ScrollBottom = 0;
  QRect Area;

  bool IsEmpty() const { return Scrolled == 0 && Area.isEmpty(); }
  QRect ScrolledRows(int width) const { return QRect(0, ScrollTop, width, ScrollBottom - ScrollTop); }
};

// The paint box's persistent canvas. The graph fills rectangles on it as it runs; the widget only
// copies the image to the screen. Starts filled with the window's face colour.
class TPaintCanvas {
public:
  TPaintCanvas(int width = 360, int height = 50);

  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }

  // The solid brush of the next fills; a system colour is resolved now.
  void SetBrushColor(TColor color);
  // Fills columns left..right-1 and rows top..bottom-1, clipped to the canvas; nothing when
  // right <= left or bottom <= top.
  void FillRect(int left, int top, int right, int bottom);

  // Moves rows top..bottom-1 the given number of columns to the left; the columns that open on
  // the right keep what they held, for the caller to draw over.
  void ScrollLeft(int columns, int top, int bottom);

  // What changed since the last call, then forgets it; empty when nothing changed.
  TCanvasChange TakeChanged();
  // Brings Copy, the same size as the canvas and equal to it when Change began, up to date.
  void Replay(const TCanvasChange& change, QImage& copy) const;

  // The colour at a point; throws std::out_of_range outside the canvas.
  TColor Pixel(int x, int y) const;
  const QImage& Image() const { return FImage; }

  // Called after each fill or scroll that changed something, so the widget can schedule a repaint.
  std::function<void()> OnChanged;

private:
  void Changed(const QRect& area);

  TCanvasChange FChanged;
  QImage FImage;
  QRgb FBrush;
};
