#include "HistoryFixture.h"

#include <climits>
#include <stdexcept>

namespace {

class GraphDrawing : public THistoryFixture, public testing::Test {
protected:
  TColor Face = QColorToColor(ColorToQColor(clBtnFace));

  // Both columns of slot i hold the colour in rows first..last.
  void ExpectBar(int i, int first, int last, TColor colour)
  {
    for (int x = LeftColumn(i); x <= LeftColumn(i) + 1; ++x)
      for (int y = first; y <= last; ++y)
        ASSERT_EQ(Canvas.Pixel(x, y), colour) << "slot " << i << " column " << x << " row " << y;
  }

  void ExpectRowZeroUntouched()
  {
    for (int x = 0; x < Canvas.Width(); ++x) ASSERT_EQ(Canvas.Pixel(x, 0), Face) << "column " << x;
  }
};

TEST_F(GraphDrawing, PaintBeforeAnyRunIsBlackBelowRowZero)
{
  History.PaintBox1Paint();
  for (int i = 1; i <= 180; ++i) ExpectBar(i, 1, 49, clBlack);
  ExpectRowZeroUntouched();
}

TEST_F(GraphDrawing, RunStartMarkerIsFullHeightBlue)
{
  History.PaintBox1Paint();
  History.MarkRunStart();
  ExpectBar(179, 1, 49, clBlue);
  EXPECT_EQ(LeftColumn(179), 356);
  ExpectBar(180, 1, 49, clBlack);
  ExpectRowZeroUntouched();
}

TEST_F(GraphDrawing, AnsweredBarsAtBottomAndTopPoint)
{
  StartRun();
  ShiftAndReply(0, 10);  // scale 10..20: 10 ms is the bottom point
  ExpectBar(180, 40, 49, TPingGraph::GetRTTColor(10));
  ExpectBar(180, 1, 39, clBlack);

  Tick();
  Reply(1, 20);  // the top point: the whole column
  ExpectBar(180, 1, 49, TPingGraph::GetRTTColor(20));
  ExpectBar(179, 40, 49, TPingGraph::GetRTTColor(10));
  ExpectBar(179, 1, 39, clBlack);
  ExpectRowZeroUntouched();
}

TEST_F(GraphDrawing, ScaleChangeRedrawsEveryBar)
{
  StartRun();
  ShiftAndReply(0, 20);  // scale 20..50: 20 ms at row 40
  ExpectBar(180, 40, 49, TPingGraph::GetRTTColor(20));
  ExpectBar(180, 1, 39, clBlack);

  ShiftAndReply(1, 10);  // scale 10..20: the older 20 ms bar now reaches the top
  ExpectBar(179, 1, 49, TPingGraph::GetRTTColor(20));
  ExpectBar(180, 40, 49, TPingGraph::GetRTTColor(10));
}

TEST_F(GraphDrawing, ReplyWithoutScaleChangeDrawsOnlyItsBar)
{
  StartRun();
  ShiftAndReply(0, 15);
  // Paint over slot 1; only a full redraw would restore it.
  Canvas.SetBrushColor(0x123456);
  Canvas.FillRect(0, 1, 2, 50);
  History.MoveArray();
  Reply(1, 12);  // same scale, 10..20
  ExpectBar(1, 1, 49, 0x123456);
  ExpectBar(180, History.CalcMidPoint(12), 49, TPingGraph::GetRTTColor(12));
}

TEST_F(GraphDrawing, BarBelowBottomPointIsAllBlack)
{
  StartRun();
  ShiftAndReply(0, 100);  // scale 100..200
  History.PingArray[1] = true;
  History.RTTArray[1] = 1;  // row 120 on this scale: the coloured part is empty
  History.PaintBox1GraphSingle(1);
  ExpectBar(1, 1, 49, clBlack);
}

class BadSlot : public THistoryFixture, public testing::TestWithParam<int32_t> {};

TEST_P(BadSlot, Asserts)
{
  const QImage before = Canvas.Image().copy();
  try {
    History.PaintBox1GraphSingle(GetParam());
    FAIL() << "no assertion";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (PING1)");
  }
  EXPECT_EQ(Canvas.Image(), before);
}

INSTANTIATE_TEST_SUITE_P(Graph, BadSlot, testing::Values(0, 181, -1, INT32_MIN, INT32_MAX));

}  // namespace
