/*
 * Builds the books of a short two-hop path by hand and checks the metrics rendered from them,
 * alone and merged into an existing page. The expected counts follow from the rounds added in the
 * shared helper, so a change there changes them too.
 */
#include "service/PathMetrics.h"

#include <gtest/gtest.h>

namespace {
TPathHopResult Answer(const char* address, int64_t rttUs, TPathFate fate = TPathFate::pf_TimeExceeded)
{
  return {fate, rttUs, address};
}

// Two hops: the router at hop 1 answered from 10.0.1.1 in round 1 only, then from 10.0.1.9;
// round 3 lost hop 1.
TPathBooks Books()
{
  TPathBooks books;
  // A result left at its defaults counts as lost; it makes the single loss expected at hop 1.
  const TPathHopResult lost;
  const TPathHopResult dst = Answer("10.0.9.9", 2500, TPathFate::pf_Reply);
  books.AddRound({1, 0, {Answer("10.0.1.1", 1000), dst}, true});
  for (uint64_t round = 2; round <= 12; ++round)
    books.AddRound({round, 0, {round == 3 ? lost : Answer("10.0.1.9", 1500), dst}, true});
  return books;
}
}  // namespace

TEST(PathMetrics, PerHopAndPerHostSeries)
{
  const TPathBooks books = Books();
  const QByteArray text = RenderPathMetrics({{"gw \"a\"", &books}}, ef_Prometheus);
  const char* expected[] = {
      "# TYPE elant_hop_requests_total counter\n",
      "elant_hop_requests_total{host=\"gw \\\"a\\\"\",hop=\"1\"} 12\n",
      "elant_hop_lost_total{host=\"gw \\\"a\\\"\",hop=\"1\"} 1\n",
      "elant_hop_lost_total{host=\"gw \\\"a\\\"\",hop=\"2\"} 0\n",
      "elant_hop_last_rtt_seconds{host=\"gw \\\"a\\\"\",hop=\"1\",address=\"10.0.1.9\"} 0.0015\n",
      "elant_hop_last_rtt_seconds{host=\"gw \\\"a\\\"\",hop=\"2\",address=\"10.0.9.9\"} 0.0025\n",
      "elant_hop_rate_limited{host=\"gw \\\"a\\\"\",hop=\"1\"} 0\n",
      "# TYPE elant_path_hops gauge\n",
      "elant_path_hops{host=\"gw \\\"a\\\"\"} 2\n",
      "elant_route_changes_total{host=\"gw \\\"a\\\"\"} 1\n",
  };
  for (const char* line : expected) EXPECT_TRUE(text.contains(line)) << line << "in:\n" << text.toStdString();
  // 10.0.1.1 last answered 11 rounds ago.
  EXPECT_FALSE(text.contains("10.0.1.1")) << text.toStdString();
}

// The given page already ends with its end mark, which has to stay the last line, so the path
// series go in ahead of it and no second mark is written. With no paths the page comes back
// unchanged.
TEST(PathMetrics, GoBeforeTheOpenMetricsEnd)
{
  const TPathBooks books = Books();
  const QByteArray page = WithPathMetrics("# HELP x y\n# EOF\n", {{"h", &books}}, ef_OpenMetrics);
  EXPECT_TRUE(page.endsWith("elant_route_changes_total{host=\"h\"} 1\n# EOF\n")) << page.toStdString();
  EXPECT_TRUE(page.contains("# TYPE elant_hop_requests counter\n"));
  EXPECT_EQ(page.count("# EOF"), 1);
  EXPECT_EQ(WithPathMetrics("x 1\n", {}, ef_Prometheus), QByteArray("x 1\n"));
}
