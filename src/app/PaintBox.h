#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class TPaintCanvas;
struct TCanvasChange;

// Shows the graph's persistent canvas. Drawing happens on the canvas as the program runs; Present
// takes what changed into the picture on screen, so a repaint between two frames never shows a
// change before the frame it belongs to. OnFirstShow draws the whole graph once, before the box
// is first seen.
class TPaintBox : public QWidget {
  Q_OBJECT
public:
  TPaintBox(TPaintCanvas& canvas, QWidget* parent);
  std::function<void()> OnFirstShow;

  // Brings the picture on screen up to date with the canvas: a scroll moves what the screen
  // already shows, and only the area that changed otherwise is repainted.
  void Present(const TCanvasChange& change);
  // What a screen reader reads as the box's description, put together when it asks.
  std::function<QString()> Description;

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  TPaintCanvas& FCanvas;
  QImage FPresented;
  bool FShown = false;
};
