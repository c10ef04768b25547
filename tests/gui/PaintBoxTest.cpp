#include "app/PaintBox.h"
#include "graph/PaintCanvas.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <random>

namespace {

// What the window system shows of the box, from the window's backing store.
QImage Shown(QWidget& window, const TPaintBox& box)
{
  const QPoint at = box.mapTo(&window, QPoint());
  return window.screen()
      ->grabWindow(window.winId(), at.x(), at.y(), box.width(), box.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// The screen keeps showing exactly the canvas while the graph scrolls: the moved pixels come from
// the screen's own copy, and only what changed otherwise is repainted, however the frames fall
// between fills and scrolls.
TEST(PaintBox, ScreenShowsTheCanvasThroughScrolls)
{
  TPaintCanvas canvas(60, 20);
  QWidget window;
  window.resize(80, 40);
  TPaintBox box(canvas, &window);
  box.setGeometry(10, 10, 60, 20);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  std::mt19937 random(7);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int scrolledFrames = 0;
  for (int frame = 0; frame < 300; ++frame) {
    for (int step = pick(1, 4); step > 0; --step) {
      if (pick(0, 2) == 0) {
        canvas.ScrollLeft(pick(0, 6) > 0 ? 2 : pick(1, 59), 1, 20);
      } else {
        canvas.SetBrushColor(static_cast<TColor>(pick(0, 0xFFFFFF)));
        const int left = pick(0, 59), top = pick(0, 19);
        canvas.FillRect(left, top, left + pick(1, 6), top + pick(1, 20));
      }
    }
    const TCanvasChange change = canvas.TakeChanged();
    if (change.Scrolled > 0) ++scrolledFrames;
    box.Present(change);
    // Now and then a second frame before the first was painted.
    if (pick(0, 4) == 0) continue;
    QCoreApplication::processEvents();
    ASSERT_EQ(Shown(window, box), canvas.Image()) << "frame " << frame;
  }
  EXPECT_GT(scrolledFrames, 50);
}
