/*
 * Checks the per-hop statistics, loss verdicts and route-change detection of the path books by
 * feeding them rounds written as short text lines. Each line is parsed into a finished round and
 * added in order, so no socket, clock or event loop takes part. The books are cumulative: the
 * tests read figures only after the whole feed, and the result depends on the order of the lines.
 * Two tables of cases drive the loss and route-change tests, while single tests pin exact figures,
 * rounds and times.
 */
#include "path/PathBooks.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <string>
#include <vector>

namespace {
// A round from a line of hops: "a:1000" is hop answered by router a in 1000 µs, "D:2000" the
// destination's reply, "*" a lost request.
TPathRound Round(uint64_t number, const std::string& line)
{
  TPathRound round;
  round.Number = number;
  // Start times are derived from the number, one second per round, so round 5 starts at 5'000'000
  // µs and a test can tell from a time which round it came from.
  round.StartUtcUs = static_cast<int64_t>(number) * 1'000'000;
  for (const QString& word : QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts)) {
    TPathHopResult hop;
    if (word != u"*") {
      // Any word but "*" must hold a colon, since both parts are read without a check. A lost hop
      // skips this block and keeps the default result.
      const QStringList parts = word.split(u':');
      hop.Address = parts[0];
      hop.RttUs = parts[1].toLongLong();
      hop.Fate = parts[0] == u"D" ? TPathFate::pf_Reply : TPathFate::pf_TimeExceeded;
    }
    round.Hops.push_back(hop);
  }
  // Only the last hop decides: "a:1 b:2 *" is not reached, nor is an empty line. Such a round also
  // counts as not ended, which the hop-count test relies on.
  round.Reached = !round.Hops.empty() && round.Hops.back().Fate == TPathFate::pf_Reply;
  round.Ended = round.Reached;
  return round;
}

std::vector<TRouteChange> Feed(TPathBooks& books, const std::vector<std::string>& lines)
{
  std::vector<TRouteChange> changes;
  // Numbering restarts at 1 on every call, so feeding the same books repeatedly repeats round
  // numbers.
  uint64_t number = 0;
  for (const std::string& line : lines) {
    auto more = books.AddRound(Round(++number, line));
    changes.insert(changes.end(), more.begin(), more.end());
  }
  return changes;
}
}  // namespace

TEST(PathBooks, HopFiguresInMicroseconds)
{
  TPathBooks books;
  Feed(books, {"a:1000 D:5000", "a:3000 D:5000", "* D:5000", "a:2000 D:5000"});
  ASSERT_EQ(books.HopCount(), 2);
  const THopBooks& hop = books.Hop(1);
  EXPECT_EQ(hop.Sent(), 4u);
  EXPECT_EQ(hop.Lost(), 1u);
  EXPECT_DOUBLE_EQ(hop.LossPercent(), 25.0);
  EXPECT_EQ(hop.LastUs(), 2000);
  EXPECT_DOUBLE_EQ(hop.AverageUs(), 2000.0);
  EXPECT_EQ(hop.BestUs(), 1000);
  EXPECT_EQ(hop.WorstUs(), 3000);
  // The answers 1000, 3000 and 2000 have mean 2000 and squared deviations summing to 2'000'000,
  // divided by the three answers, not by two. The lost round adds no sample, and the jitter step
  // below runs from 3000 to 2000 across it.
  EXPECT_NEAR(hop.StdDevUs(), std::sqrt(2'000'000.0 / 3), 1e-6);
  // 2000/16 after the second answer, then + (1000 - 125)/16.
  EXPECT_NEAR(hop.JitterUs(), 125 + 875.0 / 16, 1e-9);
  ASSERT_EQ(hop.Recent().size(), 4u);
  EXPECT_EQ(hop.Recent()[2].RttUs, -1);
  EXPECT_EQ(hop.Recent()[3].Round, 4u);
  EXPECT_TRUE(books.Reached());
  // Hop 1 lost a quarter of its requests, yet the destination answered every round.
  EXPECT_DOUBLE_EQ(books.PathLossPercent(), 0);
}

TEST(PathBooks, SharesOfABalancedHop)
{
  TPathBooks books;
  Feed(books, {"a:100 D:900", "b:300 D:900", "a:100 D:900", "a:100 D:900"});
  const THopBooks& hop = books.Hop(1);
  ASSERT_EQ(hop.Addresses().size(), 2u);
  EXPECT_EQ(hop.Addresses()[0].Address, "a");
  EXPECT_DOUBLE_EQ(hop.Share(0), 0.75);
  EXPECT_DOUBLE_EQ(hop.Share(1), 0.25);
  EXPECT_EQ(hop.Addresses()[1].LastRound, 2u);
  EXPECT_EQ(hop.LastAddress(), "a");
}

// Loss on the path shows at every hop behind the place it happens; a router that answers only
// some of its requests loses alone.
struct TLossCase {
  const char* Name;
  std::vector<std::string> Pattern;  // repeated 10 times
  std::vector<bool> RateLimited;     // per hop
  double PathLoss;
};

class PathLoss : public testing::TestWithParam<TLossCase> {};

TEST_P(PathLoss, OnlyTheDestinationsLossIsThePaths)
{
  TPathBooks books;
  // The repeats give each hop 20 to 50 requests, because a few are too few to call a router rate
  // limited.
  for (int i = 0; i < 10; ++i) Feed(books, GetParam().Pattern);
  ASSERT_EQ(books.HopCount(), static_cast<int>(GetParam().RateLimited.size()));
  for (int hop = 1; hop <= books.HopCount(); ++hop)
    EXPECT_EQ(books.Hop(hop).RateLimited(), GetParam().RateLimited[static_cast<size_t>(hop - 1)]) << "hop " << hop;
  EXPECT_DOUBLE_EQ(books.PathLossPercent(), GetParam().PathLoss);
}

// In LossBehindTheSecondRouter c and D each miss two rounds in five, so c loses no more than the
// hop behind it and is not flagged. In LimitedRouterBeforeLoss b loses 80 % against D's 40 %, so
// it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathLoss,
    testing::Values(TLossCase{"NoLoss", {"a:1 b:2 c:3 D:4"}, {false, false, false, false}, 0},
                    TLossCase{"RouterAnswersOneInFive",
                              {"a:1 b:2 c:3 D:4", "a:1 * c:3 D:4", "a:1 * c:3 D:4", "a:1 * c:3 D:4", "a:1 * c:3 D:4"},
                              {false, true, false, false},
                              0},
                    TLossCase{"LossBehindTheSecondRouter",
                              {"a:1 b:2 c:3 D:4", "a:1 b:2 * *", "a:1 b:2 c:3 D:4", "a:1 b:2 * D:4", "a:1 b:2 c:3 *"},
                              {false, false, false, false},
                              40},
                    TLossCase{"LimitedRouterBeforeLoss",
                              {"a:1 * c:3 D:4", "a:1 * * *", "a:1 * c:3 D:4", "a:1 b:2 c:3 *", "a:1 * c:3 D:4"},
                              {false, true, false, false},
                              40},
                    TLossCase{"DestinationDown", {"a:1 b:2 *", "a:1 b:2 *"}, {false, false, false}, 100}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(PathBooks, ClearlyMoreLossNeedsBothSizeAndCertainty)
{
  EXPECT_TRUE(TPathBooks::ClearlyMoreLoss(100, 80, 100, 0));
  // Seven points apart at 100 requests each is only about one standard error.
  EXPECT_FALSE(TPathBooks::ClearlyMoreLoss(100, 40, 100, 33));  // within the noise
  EXPECT_FALSE(TPathBooks::ClearlyMoreLoss(3, 1, 3, 0));        // too few to tell
  // With nothing sent there is no loss rate to compare, and the answer must be false.
  EXPECT_FALSE(TPathBooks::ClearlyMoreLoss(0, 0, 100, 0));
}

// The addresses answering hop 1, one letter per round ("*" lost); a change counts once it has
// lasted three answered rounds.
struct TChangeCase {
  const char* Name;
  std::string Answers;
  std::vector<std::pair<QString, QString>> Changes;  // before, after
};

class RouteChanges : public testing::TestWithParam<TChangeCase> {};

TEST_P(RouteChanges, CountOnlyChangesThatLast)
{
  TPathBooks books;
  std::vector<std::string> lines;
  // The destination answers at hop 2 even when hop 1 is lost, so each round ends and only hop 1
  // varies.
  for (char c : GetParam().Answers) lines.push_back(c == '*' ? "* D:9" : std::string(1, c) + ":1 D:9");
  const std::vector<TRouteChange> changes = Feed(books, lines);
  ASSERT_EQ(changes.size(), GetParam().Changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].Hop, 1);
    EXPECT_EQ(changes[i].Before.join(u','), GetParam().Changes[i].first);
    EXPECT_EQ(changes[i].After.join(u','), GetParam().Changes[i].second);
  }
  EXPECT_EQ(books.RouteChanges().size(), changes.size());
}

// Flapping keeps returning to a, so b never replaces it; in ToABalancedPair a is gone for good and
// b and c together become the new set. In LossesDoNotBreakIt the third answered b comes in round
// 8, with the losses between skipped.
INSTANTIATE_TEST_SUITE_P(Cases, RouteChanges,
                         testing::Values(TChangeCase{"Steady", "aaaaaaaa", {}},
                                         TChangeCase{"OneChange", "aaabbbbbb", {{"a", "b"}}},
                                         TChangeCase{"Flapping", "aaabababababab", {}},
                                         TChangeCase{"ChangeBackAfterTwo", "aaabbaaaa", {}},
                                         TChangeCase{"LastsOnSecondTry", "aaabbabbbb", {{"a", "b"}}},
                                         TChangeCase{"LossesDoNotBreakIt", "aaab*b*b", {{"a", "b"}}},
                                         TChangeCase{"LossesAreNoChange", "aa****aa", {}},
                                         TChangeCase{"TwoChanges", "aaabbbccc", {{"a", "b"}, {"b", "c"}}},
                                         TChangeCase{"ToABalancedPair", "aaabcbcbc", {{"a", "b,c"}}}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(PathBooks, AChangeKeepsItsRoundAndTime)
{
  TPathBooks books;
  const auto changes = Feed(books, {"a:1 x:1 D:9", "a:1 x:1 D:9", "a:1 y:1 D:9", "a:1 y:1 D:9", "a:1 y:1 D:9"});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Hop, 2);
  // y first answers in round 3, but the change carries the round that confirmed it, the third with
  // y.
  EXPECT_EQ(changes[0].Round, 5u);
  EXPECT_EQ(changes[0].TimeUtcUs, 5'000'000);
}

TEST(PathBooks, OnlyARoundThatEndedShortensThePath)
{
  TPathBooks books;
  Feed(books, {"a:1 b:2 D:9", "a:1 b:2 D:9"});
  // Cut short by a stop: its one request counts, the table keeps its hops.
  books.AddRound(Round(3, "a:1"));
  EXPECT_EQ(books.HopCount(), 3);
  EXPECT_TRUE(books.Reached());
  EXPECT_EQ(books.Hop(1).Sent(), 3u);
  EXPECT_EQ(books.Hop(3).Sent(), 2u);
  // The destination now answers one hop sooner.
  books.AddRound(Round(4, "a:1 D:9"));
  // One ended round is enough to shorten the path, unlike a route change, which needs three.
  EXPECT_EQ(books.HopCount(), 2);
  EXPECT_TRUE(books.Reached());
}
