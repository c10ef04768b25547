/*
 * Checks the pixel canvas the graph is drawn on and the label models beside it, without a window.
 * Fills and scrolls are verified in two ways: by reading pixels back, and by the change record
 * that TakeChanged hands out and clears, from which a copy can be brought up to date. The random
 * test ties the two together by replaying each record onto a copy and comparing the images. The
 * label tests check that callbacks fire only for real changes and that the design captions are in
 * place.
 */
#include "graph/PaintCanvas.h"
#include "graph/StatsLabels.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <stdexcept>

namespace {

// clBtnFace names a system colour, not an RGB value; the trip through QColor gives the number that
// Pixel returns for it.
TColor FaceColour()
{
  return QColorToColor(ColorToQColor(clBtnFace));
}

// Number of pixels of the canvas that have the colour.
int CountPixels(const TPaintCanvas& canvas, TColor colour)
{
  int n = 0;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) n += canvas.Pixel(x, y) == colour;
  return n;
}

TEST(PaintCanvas, StartsAsFaceColouredRGB32Image)
{
  TPaintCanvas canvas;
  EXPECT_EQ(canvas.Width(), 360);
  EXPECT_EQ(canvas.Height(), 50);
  EXPECT_EQ(canvas.Image().format(), QImage::Format_RGB32);
  EXPECT_EQ(CountPixels(canvas, FaceColour()), 360 * 50);
}

TEST(PaintCanvas, FillCoversRightAndBottomExclusive)
{
  TPaintCanvas canvas(10, 8);
  canvas.SetBrushColor(0x123456);
  canvas.FillRect(2, 3, 5, 6);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      // The fill covers 3 columns by 3 rows; checking the pixels around them too catches one that
      // is a column too wide or a row too high.
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
      EXPECT_EQ(canvas.Pixel(x, y), inside ? TColor{0x123456} : FaceColour()) << x << "," << y;
    }
}

struct TRectCase {
  const char* Name;
  int Left, Top, Right, Bottom;
  int Painted;  // pixels of a 10 x 8 canvas expected in the brush colour
};

class CanvasFill : public testing::TestWithParam<TRectCase> {};

TEST_P(CanvasFill, EmptyAndClippedRectangles)
{
  const TRectCase& c = GetParam();
  TPaintCanvas canvas(10, 8);
  int changes = 0;
  canvas.OnChanged = [&] { ++changes; };
  canvas.SetBrushColor(clBlue);
  canvas.FillRect(c.Left, c.Top, c.Right, c.Bottom);
  EXPECT_EQ(CountPixels(canvas, clBlue), c.Painted);
  // One call gives at most one notification, and a fill that paints nothing gives none.
  EXPECT_EQ(changes, c.Painted > 0 ? 1 : 0);
}

// The count is what is left after clipping to 10 x 8: partlyOutside keeps columns 8 and 9 of rows
// 6 and 7, so 4. In extremeCoordinates, right minus left does not fit an int, so clipping has to
// come before any width is computed.
INSTANTIATE_TEST_SUITE_P(
    Graph, CanvasFill,
    testing::Values(TRectCase{"bottomEqualsTop", 1, 50, 3, 50, 0}, TRectCase{"bottomAboveTop", 1, 5, 3, 2, 0},
                    TRectCase{"rightEqualsLeft", 4, 0, 4, 8, 0}, TRectCase{"rightBeforeLeft", 4, 0, 2, 8, 0},
                    TRectCase{"belowCanvas", 0, 52, 10, 60, 0}, TRectCase{"clippedToCanvas", -5, -5, 100, 100, 80},
                    TRectCase{"extremeCoordinates", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 80},
                    TRectCase{"partlyOutside", 8, 6, 20, 20, 4}),
    [](const auto& param) { return std::string(param.param.Name); });

// The window repaints only what changed, so the changed area must cover every painted pixel.
TEST(PaintCanvas, ReportsTheAreaChangedSinceItWasLastAsked)
{
  TPaintCanvas canvas(20, 10);
  EXPECT_TRUE(canvas.TakeChanged().IsEmpty());
  canvas.FillRect(2, 3, 5, 6);
  canvas.FillRect(10, 1, 12, 2);
  canvas.FillRect(4, 4, 4, 9);  // empty: adds nothing
  // The area is one bounding rectangle, and a QRect built from two points includes both corners:
  // columns 2 to 11, rows 1 to 5.
  EXPECT_EQ(canvas.TakeChanged().Area, QRect(QPoint(2, 1), QPoint(11, 5)));
  EXPECT_TRUE(canvas.TakeChanged().IsEmpty());
  canvas.FillRect(-5, 8, 3, 50);  // clipped first
  EXPECT_EQ(canvas.TakeChanged().Area, QRect(QPoint(0, 8), QPoint(2, 9)));
}

TEST(PaintCanvas, ScrollMovesRowsLeftAndKeepsTheOpenedColumns)
{
  TPaintCanvas canvas(8, 4);
  for (int x = 0; x < 8; ++x) {
    canvas.SetBrushColor(static_cast<TColor>(x + 1));
    canvas.FillRect(x, 0, x + 1, 4);
  }
  // Drops the record of the fills above, so that the next one holds the scroll alone.
  canvas.TakeChanged();
  canvas.ScrollLeft(2, 1, 3);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(canvas.Pixel(x, 0), static_cast<TColor>(x + 1)) << x;  // rows outside stay
    // Column x takes what stood at x + 2, so column 0 now holds 3; columns 6 and 7 have no source
    // and keep 7 and 8.
    EXPECT_EQ(canvas.Pixel(x, 1), static_cast<TColor>(x < 6 ? x + 3 : x + 1)) << x;
    EXPECT_EQ(canvas.Pixel(x, 3), static_cast<TColor>(x + 1)) << x;
  }
  // The screen moves what it shows; only the opened columns are to be drawn.
  const TCanvasChange change = canvas.TakeChanged();
  EXPECT_EQ(change.Scrolled, 2);
  EXPECT_EQ(change.ScrolledRows(8), QRect(0, 1, 8, 2));
  EXPECT_EQ(change.Area, QRect(6, 1, 2, 2));
  // Scrolling by nothing, by the full width or by a negative count leaves no change to report.
  for (int columns : {0, 8, -1}) {
    canvas.ScrollLeft(columns, 0, 4);
    EXPECT_TRUE(canvas.TakeChanged().IsEmpty()) << columns;
  }
}

// A copy kept up to date by replaying the changes equals the canvas, whatever mix of fills and
// scrolls (of the same rows or others, by a little or nearly all) came between two looks.
TEST(PaintCanvas, ReplayedChangesKeepACopyEqual)
{
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    TPaintCanvas canvas(40, 12);
    QImage copy = canvas.Image().copy();
    int scrollsSeen = 0;
    for (int step = 0; step < 4000; ++step) {
      const int what = pick(0, 9);
      if (what < 4) {
        canvas.SetBrushColor(static_cast<TColor>(pick(0, 0xFFFFFF)));
        const int left = pick(-3, 42), top = pick(-3, 14);
        canvas.FillRect(left, top, left + pick(0, 8), top + pick(0, 8));
      } else if (what < 8) {
        // Mostly the graph's own pattern: the same rows, a bar's width.
        const bool graphRows = pick(0, 4) > 0;
        const int top = graphRows ? 1 : pick(0, 11);
        // At most 39 of the 40 columns and at least one row, so each scroll has something to move.
        canvas.ScrollLeft(pick(0, 5) > 0 ? 2 : pick(1, 39), top, graphRows ? 12 : pick(top + 1, 12));
      } else {
        // Taken on about one step in five, so several fills and scrolls often pile up in one
        // record.
        const TCanvasChange change = canvas.TakeChanged();
        if (change.Scrolled > 0) ++scrollsSeen;
        canvas.Replay(change, copy);
        ASSERT_EQ(copy, canvas.Image()) << "seed " << seed << ", step " << step;
      }
    }
    // A canvas that reported plain areas and never a scroll would pass the comparison too; this
    // makes sure that scrolls were really replayed.
    EXPECT_GT(scrollsSeen, 100) << "seed " << seed;
  }
}

TEST(PaintCanvas, SystemBrushColourIsResolved)
{
  TPaintCanvas canvas(2, 2);
  canvas.SetBrushColor(clBlack);
  canvas.FillRect(0, 0, 2, 2);
  canvas.SetBrushColor(clBtnFace);
  canvas.FillRect(0, 0, 1, 1);
  EXPECT_EQ(canvas.Pixel(0, 0), FaceColour());
  EXPECT_EQ(canvas.Pixel(1, 1), clBlack);
}

TEST(PaintCanvas, PixelOutsideThrows)
{
  TPaintCanvas canvas;
  // Column 360 is the first one outside the default width of 360.
  EXPECT_THROW(canvas.Pixel(360, 0), std::out_of_range);
  EXPECT_THROW(canvas.Pixel(0, -1), std::out_of_range);
}

TEST(LabelModel, NotifiesOnlyRealChanges)
{
  TLabelModel label(QStringLiteral("a"), 5);
  int changes = 0;
  label.OnChanged = [&] { ++changes; };
  label.SetCaption(QStringLiteral("a"));
  label.SetTop(5);
  // A new label is already visible, so this is no change.
  label.SetVisible(true);
  EXPECT_EQ(changes, 0);
  label.SetCaption(QStringLiteral("b"));
  label.SetTop(6);
  label.SetVisible(false);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(label.Caption(), QStringLiteral("b"));
  EXPECT_EQ(label.Top(), 6);
  EXPECT_FALSE(label.Visible());
}

TEST(StatsLabels, StartWithDesignCaptions)
{
  TStatsLabels labels;
  EXPECT_EQ(labels.TopScaleLabel.Caption(), QStringLiteral("1000 -"));
  EXPECT_EQ(labels.TopScaleLabel.Top(), 197);
  EXPECT_EQ(labels.MidScaleLabel.Caption(), QStringLiteral("100 -"));
  EXPECT_EQ(labels.MidScaleLabel.Top(), 217);
  EXPECT_EQ(labels.BottomScaleLabel.Caption(), QStringLiteral("10 -"));
  EXPECT_EQ(labels.BottomScaleLabel.Top(), 236);
  for (const TLabelModel* l : {&labels.LastPacketLabel, &labels.RecentRTTLabel, &labels.RecentLostLabel,
                               &labels.TotalRTTLabel, &labels.TotalLostLabel})
    EXPECT_TRUE(l->Caption().isEmpty());
}

}  // namespace
