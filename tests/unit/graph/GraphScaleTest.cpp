/*
 * Checks how the history graph picks its scale from the extremes of the round-trip times and how
 * it maps a time to a pixel row. Most tests set MinRTT and MaxRTT directly and call
 * SetMaxMinGraphPoints, which chooses the bottom and top points, updates the scale labels and
 * returns whether the points changed. CalcMidPoint works on the scale chosen last, so it has to be
 * called afterwards. Two table-driven suites cover points, labels and rows; the remaining tests
 * cover when the scale changes and when it stays.
 */
#include "HistoryFixture.h"

#include <climits>

namespace {

struct TScaleCase {
  const char* Name;
  int32_t MinRTT, MaxRTT;
  uint16_t Bottom, Top;
  int32_t Mid;     // 0: middle label hidden
  int32_t MidRow;  // row of the middle value on the scale
};

class GraphScale : public THistoryFixture, public testing::TestWithParam<TScaleCase> {};

TEST_P(GraphScale, PointsAndLabels)
{
  const TScaleCase& c = GetParam();
  History.MinRTT = c.MinRTT;
  History.MaxRTT = c.MaxRTT;
  ASSERT_TRUE(History.SetMaxMinGraphPoints());

  EXPECT_EQ(History.MinGraphPoint, c.Bottom);
  EXPECT_EQ(History.MaxGraphPoint, c.Top);
  // The scale is held both as values and as indexes into the point table, and the two must agree.
  EXPECT_EQ(TPingGraph::GraphPoints[History.MinGraphIndex], c.Bottom);
  EXPECT_EQ(TPingGraph::GraphPoints[History.MaxGraphIndex], c.Top);
  EXPECT_EQ(Labels.BottomScaleLabel.Caption(), QStringLiteral("%1 -").arg(c.Bottom));
  EXPECT_EQ(Labels.TopScaleLabel.Caption(), QStringLiteral("%1 -").arg(c.Top));
  // Row numbers grow downwards. The bottom point lies at row 40 rather than at the lowest row, 49,
  // so a bar for the smallest time on the scale is still ten rows high.
  EXPECT_EQ(History.CalcMidPoint(c.Bottom), 40);
  EXPECT_EQ(History.CalcMidPoint(c.Top), 1);
  if (c.Mid == 0) {
    EXPECT_FALSE(Labels.MidScaleLabel.Visible());
    return;
  }
  EXPECT_TRUE(Labels.MidScaleLabel.Visible());
  EXPECT_EQ(Labels.MidScaleLabel.Caption(), QStringLiteral("%1 -").arg(c.Mid));
  EXPECT_EQ(History.CalcMidPoint(c.Mid), c.MidRow);
  // The label moves with its row: MidRow 28 puts its top at 197 + 28 - 1 = 224.
  EXPECT_EQ(Labels.MidScaleLabel.Top(), 197 + c.MidRow - 1);
}

// The extremes widen outward to the nearest points, so 12 and 130 give 10 and 200. The top must
// lie above the bottom even when both extremes are equal: 10 and 10 give 10 and 20, not a scale of
// no height.
INSTANTIATE_TEST_SUITE_P(
    Graph, GraphScale,
    testing::Values(
        // The middle-label table: bottom and top given directly.
        TScaleCase{"b1t2", 1, 2, 1, 2, 0, 0}, TScaleCase{"b10t20", 10, 20, 10, 20, 0, 0},
        TScaleCase{"b1t10", 1, 10, 1, 10, 2, 28}, TScaleCase{"b10t100", 10, 100, 10, 100, 20, 28},
        TScaleCase{"b10t200", 10, 200, 10, 200, 50, 19}, TScaleCase{"b10t1000", 10, 1000, 10, 1000, 100, 20},
        TScaleCase{"b2t2000", 2, 2000, 2, 2000, 50, 22}, TScaleCase{"b5t5000", 5, 5000, 5, 5000, 200, 19},
        TScaleCase{"b1t10000", 1, 10000, 1, 10000, 100, 20},
        // Choosing the points from the recent extremes.
        TScaleCase{"allZero", 0, 0, 1, 2, 0, 0}, TScaleCase{"both15", 15, 15, 10, 20, 0, 0},
        TScaleCase{"both10TopAboveBottom", 10, 10, 10, 20, 0, 0}, TScaleCase{"min12max130", 12, 130, 10, 200, 50, 19},
        TScaleCase{"both9999", 9999, 9999, 5000, 10000, 0, 0}, TScaleCase{"min1max9999", 1, 9999, 1, 10000, 100, 20}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

struct TRowCase {
  const char* Name;
  uint16_t Bottom, Top;
  int32_t Value, Row;
};

class ScaleRow : public THistoryFixture, public testing::TestWithParam<TRowCase> {};

TEST_P(ScaleRow, CalcMidPoint)
{
  const TRowCase& c = GetParam();
  History.MinRTT = c.Bottom;
  History.MaxRTT = c.Top;
  // Bottom and Top must themselves be graph points, with Top the larger, or another scale would be
  // chosen and the two asserts below would end the case.
  History.SetMaxMinGraphPoints();
  ASSERT_EQ(History.MinGraphPoint, c.Bottom);
  ASSERT_EQ(History.MaxGraphPoint, c.Top);
  EXPECT_EQ(History.CalcMidPoint(c.Value), c.Row);
}

INSTANTIATE_TEST_SUITE_P(Graph, ScaleRow,
                         testing::Values(TRowCase{"d1v10", 10, 100, 10, 40}, TRowCase{"d1v15", 10, 100, 15, 33},
                                         TRowCase{"d1v20", 10, 100, 20, 28}, TRowCase{"d1v50", 10, 100, 50, 13},
                                         TRowCase{"d1v99", 10, 100, 99, 1}, TRowCase{"d1v100", 10, 100, 100, 1},
                                         TRowCase{"d1v5", 10, 100, 5, 52}, TRowCase{"d1v0", 10, 100, 0, 80},
                                         TRowCase{"d1v1", 10, 100, 1, 80}, TRowCase{"d1vNegative", 10, 100, -7, 80},
                                         TRowCase{"d1vInt32Min", 10, 100, INT32_MIN, 80},
                                         TRowCase{"d1vAboveTop", 10, 100, INT32_MAX, 1},
                                         TRowCase{"d2v50", 10, 1000, 50, 27}, TRowCase{"d2v100", 10, 1000, 100, 20},
                                         TRowCase{"d2v500", 10, 1000, 500, 7}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

class GraphScaleState : public THistoryFixture, public testing::Test {};

TEST_F(GraphScaleState, UnchangedPointsTouchNoLabel)
{
  History.MinRTT = 12;
  History.MaxRTT = 130;
  ASSERT_TRUE(History.SetMaxMinGraphPoints());

  // Sentinels: rewriting any of them would show.
  Labels.TopScaleLabel.SetCaption(QStringLiteral("t"));
  Labels.MidScaleLabel.SetCaption(QStringLiteral("m"));
  Labels.MidScaleLabel.SetTop(-1);
  Labels.BottomScaleLabel.SetCaption(QStringLiteral("b"));
  // Counting starts after the sentinels are written, so those writes do not add to it.
  int changes = 0;
  for (TLabelModel* l : {&Labels.TopScaleLabel, &Labels.MidScaleLabel, &Labels.BottomScaleLabel})
    l->OnChanged = [&] { ++changes; };

  History.MinRTT = 17;  // new times, same points
  History.MaxRTT = 199;
  EXPECT_FALSE(History.SetMaxMinGraphPoints());
  EXPECT_EQ(changes, 0);
}

TEST_F(GraphScaleState, FirstCallAlwaysChangesAndStartingARunKeepsTheScale)
{
  // MinRTT and MaxRTT still 0: the first reply of the window's life always moves both points.
  EXPECT_TRUE(History.SetMaxMinGraphPoints());
  EXPECT_EQ(History.MinGraphPoint, 1);
  EXPECT_EQ(History.MaxGraphPoint, 2);

  StartRun();
  ShiftAndReply(0, 130);
  // The single 130 ms reply has set the scale to 100 to 200; the second StartRun must leave the
  // scale and its labels as they are.
  const float scale = History.GraphScaleValue;
  const QString top = Labels.TopScaleLabel.Caption();
  const QString bottom = Labels.BottomScaleLabel.Caption();
  StartRun();
  EXPECT_EQ(History.GraphScaleValue, scale);
  EXPECT_EQ(History.MinGraphPoint, 100);
  EXPECT_EQ(History.MaxGraphPoint, 200);
  EXPECT_EQ(Labels.TopScaleLabel.Caption(), top);
  EXPECT_EQ(Labels.BottomScaleLabel.Caption(), bottom);
}

}  // namespace
