#include "service/AlertEvaluator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TAlertRule Rule(TAlertMetric metric, int32_t window, double raise, double clear)
{
  TAlertRule rule;
  rule.Name = QStringLiteral("r");
  rule.Metric = metric;
  rule.Window = window;
  rule.Raise = raise;
  rule.Clear = clear;
  return rule;
}

// One settled request: its number, and its round-trip time in ms or -1 when it was lost.
struct TStep {
  uint32_t Number;
  int32_t Rtt;
  bool Note = false;
};

// Feeds the steps and writes down every crossing as "+index" (raised) or "-index" (cleared).
std::string Crossings(TAlertEvaluator& evaluator, const std::vector<TStep>& steps)
{
  std::string text;
  for (size_t i = 0; i < steps.size(); ++i) {
    const TStep& s = steps[i];
    if (const auto crossing = evaluator.Settle(s.Number, s.Rtt >= 0, s.Rtt < 0 ? 0 : s.Rtt, s.Note)) {
      if (!text.empty()) text += ' ';
      text += (crossing->Raised ? '+' : '-') + std::to_string(i);
    }
  }
  return text;
}

// Steps numbered 0, 1, 2, ... from a list of times (-1 lost).
std::vector<TStep> InOrder(const std::vector<int32_t>& rtts, uint32_t first = 0)
{
  std::vector<TStep> steps;
  for (size_t i = 0; i < rtts.size(); ++i) steps.push_back({first + static_cast<uint32_t>(i), rtts[i]});
  return steps;
}

// 18 fast replies, 2 slow ones (numbers 18 and 19), then 19 fast ones.
std::vector<TStep> Rtt95Steps()
{
  std::vector<int32_t> rtts(18, 1);
  rtts.push_back(500);
  rtts.push_back(500);
  rtts.insert(rtts.end(), 19, 1);
  return InOrder(rtts);
}

struct TCrossingCase {
  const char* Name;
  TAlertRule Rule;
  std::vector<TStep> Steps;
  std::string Expected;
};

class AlertCrossingTest : public testing::TestWithParam<TCrossingCase> {};

TEST_P(AlertCrossingTest, RaisesAndClearsOncePerCrossing)
{
  const TCrossingCase& c = GetParam();
  TAlertEvaluator evaluator(c.Rule);
  EXPECT_EQ(Crossings(evaluator, c.Steps), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlertCrossingTest,
    testing::Values(
        // Loss over 4 requests, raised at 50 %, cleared at 0 %: judged only with a full window.
        TCrossingCase{"LossWaitsForFullWindow", Rule(am_Loss, 4, 50, 0), InOrder({-1, -1, 5, 5}), "+3"},
        TCrossingCase{"LossRaiseThenClear", Rule(am_Loss, 4, 50, 0), InOrder({5, 5, 5, 5, -1, -1, 5, 5, 5, 5, 5}),
                      "+5 -9"},
        // 25 % lies between Clear and Raise: it neither raises nor clears, so nothing flaps.
        TCrossingCase{"LossHysteresisHolds", Rule(am_Loss, 4, 50, 0),
                      InOrder({-1, -1, 5, 5, 5, -1, 5, -1, 5, 5, 5, -1, 5, 5, 5, 5}), "+3 -15"},
        TCrossingCase{"LossReachesExactly", Rule(am_Loss, 2, 50, 0), InOrder({5, -1, 5, 5}), "+1 -3"},
        TCrossingCase{"RttAverage", Rule(am_Rtt, 2, 100, 50), InOrder({10, 150, 60, 60, 40, 200, 200, 51, 49}),
                      "+2 -4 +5 -8"},
        TCrossingCase{"RttIgnoresLost", Rule(am_Rtt, 3, 100, 50), InOrder({-1, -1, 120, -1, -1, -1, 10}), "+2 -6"},
        // Nearest rank over 20 replies: the 19th smallest, slow while two of the 20 are slow.
        TCrossingCase{"Rtt95", Rule(am_Rtt95, 20, 100, 20), Rtt95Steps(), "+19 -38"},
        // Mean difference of successive times: |10-30| and |30-10| give 20.
        // J over (10, 30, 10): 20/16, then 1.25 + (20 - 1.25)/16 = 2.42; over (10, 10, 10): 0.
        TCrossingCase{"Jitter", Rule(am_Jitter, 3, 2, 1), InOrder({10, 30, 10, 10, 10, 11}), "+2 -4"},
        TCrossingCase{"OutageNeedsNoWindow",
                      Rule(am_Outage, 100, 1, 0),
                      {{0, 5}, {1, -1, true}, {2, -1, true}, {3, 5, false}, {4, -1, true}},
                      "+1 -3 +4"}),
    [](const testing::TestParamInfo<TCrossingCase>& row) { return row.param.Name; });

TEST(AlertEvaluatorTest, WindowIsTheHighestRequestNumbersNotTheLatestSettled)
{
  // Request 0's time-out settles after the replies of 1..3 have: it still belongs to the window
  // of requests 0..3, and once request 4 settles it has left that window.
  TAlertEvaluator evaluator(Rule(am_Loss, 4, 25, 0));
  EXPECT_FALSE(evaluator.Settle(1, true, 5, false));
  EXPECT_FALSE(evaluator.Settle(2, true, 5, false));
  EXPECT_FALSE(evaluator.Settle(3, true, 5, false));
  const auto raised = evaluator.Settle(0, false, 0, false);
  ASSERT_TRUE(raised);
  EXPECT_TRUE(raised->Raised);
  EXPECT_DOUBLE_EQ(raised->Value, 25);
  EXPECT_DOUBLE_EQ(raised->Threshold, 25);
  const auto cleared = evaluator.Settle(4, true, 5, false);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->Raised);
  EXPECT_DOUBLE_EQ(cleared->Value, 0);
  // A settlement older than the whole window changes nothing.
  EXPECT_FALSE(evaluator.Settle(0, false, 0, false));
  EXPECT_FALSE(evaluator.Active());
}

TEST(AlertEvaluatorTest, NewRunEmptiesTheWindowButKeepsTheAlertRaised)
{
  TAlertEvaluator evaluator(Rule(am_Loss, 2, 50, 0));
  EXPECT_EQ(Crossings(evaluator, InOrder({-1, -1})), "+1");
  evaluator.RunStarted();
  // Numbers start at 0 again; the first one alone does not fill the window.
  EXPECT_FALSE(evaluator.Settle(0, true, 5, false));
  EXPECT_TRUE(evaluator.Active());
  const auto cleared = evaluator.Settle(1, true, 5, false);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->Raised);
}

}  // namespace
