#pragma once

#include <QWidget>
#include <functional>

class TPaintCanvas;

// Shows the graph's persistent canvas. Drawing happens on the canvas as the program runs; the
// paint event only copies it to the screen. OnFirstShow draws the whole graph once, before the
// box is first seen.
class TPaintBox : public QWidget {
  Q_OBJECT
public:
  TPaintBox(TPaintCanvas& canvas, QWidget* parent);
  std::function<void()> OnFirstShow;
  // What a screen reader reads as the box's description, put together when it asks.
  std::function<QString()> Description;

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  TPaintCanvas& FCanvas;
  bool FShown = false;
};
