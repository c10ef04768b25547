// The send tick's scrolled graph against the whole redraw it stands for.
#include "ShownHistory.h"
#include "graph/PaintCanvas.h"
#include "graph/StatsLabels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A history on its own canvas, counting the fills and scrolls that reach the canvas.
struct TDrawnHistory {
  TPaintCanvas Canvas;
  TStatsLabels Labels;
  TShownHistory History{Canvas, Labels};
  int Changes = 0;

  TDrawnHistory()
  {
    Canvas.OnChanged = [this] { ++Changes; };
  }

  void Reply(uint32_t id, int32_t rtt)
  {
    TPingData data;
    data.ID = id;
    data.RTT = rtt;
    History.PingReceived(data);
  }
};

// Round-trip times spread over every decade of the scale, with some beyond the 10 s limit, so
// the scale moves both ways again and again.
int32_t RandomRTT(std::mt19937& random)
{
  const double decades = std::uniform_real_distribution<double>(0.0, 4.08)(random);
  return static_cast<int32_t>(std::pow(10.0, decades)) - 1;
}

class GraphScroll : public testing::TestWithParam<unsigned> {};

// Both histories see the same ticks (some drawn only with the next one), replies (late, lost, out of the window, too
// slow), run starts and paint events; one draws every tick in whole, the other scrolls. After every step the two
// canvases must agree in every pixel.
TEST_P(GraphScroll, MatchesAWholeRedrawAfterEveryStep)
{
  std::mt19937 random(GetParam());
  TDrawnHistory scrolled;
  TDrawnHistory redrawn;
  // Half of the runs begin before the box was ever painted.
  if (GetParam() % 2 == 0) {
    scrolled.History.PaintBox1Paint();
    redrawn.History.PaintBox1Paint();
  }
  int ticks = 0;
  int rescales = 0;
  for (int step = 0; step < 6000; ++step) {
    const int what = std::uniform_int_distribution<int>(0, 999)(random);
    if (what < 20) {
      // A shift whose drawing comes later, after the next tick's shift or a reply.
      scrolled.History.MoveArray();
      redrawn.History.MoveArray();
    } else if (what < 450) {
      scrolled.History.MoveArray();
      scrolled.History.ScrollGraph();
      redrawn.History.MoveArray();
      redrawn.History.PaintBox1Graph();
      ++ticks;
    } else if (what < 985) {
      // Mostly the newest requests, sometimes one already shifted out or not sent yet.
      const int32_t back = std::uniform_int_distribution<int32_t>(-2, 200)(random);
      const auto id = static_cast<uint32_t>(redrawn.History.LastPingSeq - (back > 20 && what % 3 ? back % 8 : back));
      const int32_t rtt = RandomRTT(random);
      const uint16_t bottom = redrawn.History.MinGraphPoint;
      const uint16_t top = redrawn.History.MaxGraphPoint;
      scrolled.Reply(id, rtt);
      redrawn.Reply(id, rtt);
      rescales += bottom != redrawn.History.MinGraphPoint || top != redrawn.History.MaxGraphPoint;
    } else if (what < 995) {
      for (TDrawnHistory* h : {&scrolled, &redrawn}) {
        h->History.MarkRunStart();
        h->History.ResetStatistics();
      }
    } else {
      scrolled.History.PaintBox1Paint();
      redrawn.History.PaintBox1Paint();
    }
    ASSERT_EQ(scrolled.Canvas.Image(), redrawn.Canvas.Image()) << "seed " << GetParam() << ", step " << step;
    ASSERT_EQ(scrolled.History.StartPos, redrawn.History.StartPos);
  }
  EXPECT_EQ(scrolled.Labels.TopScaleLabel.Caption(), redrawn.Labels.TopScaleLabel.Caption());
  EXPECT_EQ(scrolled.Labels.MidScaleLabel.Top(), redrawn.Labels.MidScaleLabel.Top());
  EXPECT_GT(ticks, 2000);
  EXPECT_GT(rescales, 50);
  // The scrolled graph drew a small part of what the whole redraws did.
  EXPECT_LT(scrolled.Changes * 4, redrawn.Changes) << scrolled.Changes << " against " << redrawn.Changes;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GraphScroll, testing::Values(1u, 2u, 3u, 20261215u));

TEST(GraphScroll, ShiftsWithoutADrawingInBetweenAreCaughtUp)
{
  TDrawnHistory scrolled;
  TDrawnHistory redrawn;
  for (TDrawnHistory* h : {&scrolled, &redrawn}) {
    h->History.PaintBox1Paint();
    h->History.MarkRunStart();
    h->History.ResetStatistics();
    h->Reply(0, 30);
  }
  // Three shifts, then one scroll: six columns move and three new bars are drawn.
  for (int k = 0; k < 3; ++k) scrolled.History.MoveArray();
  scrolled.History.ScrollGraph();
  for (int k = 0; k < 3; ++k) redrawn.History.MoveArray();
  redrawn.History.PaintBox1Graph();
  EXPECT_EQ(scrolled.Canvas.Image(), redrawn.Canvas.Image());
  EXPECT_EQ(scrolled.Canvas.Pixel(350, 1), clBlue);  // the marker, slot 176 now

  // More shifts than slots: nothing of the old drawing is left to move.
  for (int k = 0; k < 200; ++k) scrolled.History.MoveArray();
  scrolled.History.ScrollGraph();
  for (int k = 0; k < 200; ++k) redrawn.History.MoveArray();
  redrawn.History.PaintBox1Graph();
  EXPECT_EQ(scrolled.Canvas.Image(), redrawn.Canvas.Image());
}

}  // namespace
