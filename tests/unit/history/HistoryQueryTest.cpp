// The range queries on ranges made in memory: outages exact to the request for schedules of
// replies and losses, the statistics' figures, and the export's lines.
#include "history/HistoryExport.h"
#include "history/HistoryOutages.h"
#include "history/HistoryStats.h"
#include "history/HistoryWriter.h"
#include "history/RecordCsv.h"

#include <QBuffer>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>

#include <gtest/gtest.h>

namespace {

constexpr int64_t T0 = 1'800'000'000'000;  // 2027-01-15, any fixed time does

// A run's schedule as text, one character per request sent every interval ms from T0: '.' a reply
// (10 ms), 'x' a time-out. lagMs moves each send later by lag(number).
THistoryRange Schedule(const std::string& pattern, uint32_t intervalMs, int64_t (*lag)(uint32_t) = nullptr)
{
  THistoryRange range;
  range.Host = QStringLiteral("h");
  range.Runs.push_back({1, QString(), 64, intervalMs, T0});
  for (uint32_t i = 0; i < pattern.size(); ++i)
    range.Samples.push_back({T0 + static_cast<int64_t>(i) * intervalMs + (lag ? lag(i) : 0),
                             pattern[i] == '.' ? 10000 : LostTimedOut, i, 0});
  return range;
}

struct TOutageCase {
  const char* Name;
  std::string Pattern;
  uint32_t IntervalMs;
  int64_t (*Lag)(uint32_t);
  // Each outage: first lost number, the number whose send ends it, requests lost, open.
  std::vector<std::tuple<uint32_t, uint32_t, int64_t, bool>> Expected;
};

class Outages : public testing::TestWithParam<TOutageCase> {};

TEST_P(Outages, ExactToTheRequest)
{
  const TOutageCase& c = GetParam();
  const THistoryRange range = Schedule(c.Pattern, c.IntervalMs, c.Lag);
  const std::vector<THistoryOutage> found = FindOutages(range);
  ASSERT_EQ(found.size(), c.Expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const auto& [first, end, lost, open] = c.Expected[i];
    EXPECT_EQ(found[i].StartMs, range.Samples[first].SentMs) << i;
    EXPECT_EQ(found[i].EndMs, range.Samples[end].SentMs) << i;
    EXPECT_EQ(found[i].Lost, lost) << i;
    EXPECT_EQ(found[i].Open, open) << i;
  }
}

std::string Repeat(char c, size_t n)
{
  return std::string(n, c);
}

int64_t LateFirstLoss(uint32_t number)
{
  return number == 5 ? 1 : 0;  // the first lost request goes out 1 ms late
}

INSTANTIATE_TEST_SUITE_P(
    History, Outages,
    testing::Values(
        // 1 s: the rule is 10 s. Ten lost requests from 5 to the reply at 15: exactly 10 s.
        TOutageCase{"TenSecondsAt1s", "....." + Repeat('x', 10) + "...", 1000, nullptr, {{5, 15, 10, false}}},
        TOutageCase{"NineSecondsAt1s", "....." + Repeat('x', 9) + "...", 1000, nullptr, {}},
        // One ms short of 10 s is not an outage.
        TOutageCase{"OneMsShort", "....." + Repeat('x', 10) + "...", 1000, LateFirstLoss, {}},
        // 50 ms: still 10 s, 200 requests.
        TOutageCase{"TwoHundredAt50ms", ".." + Repeat('x', 200) + ".", 50, nullptr, {{2, 202, 200, false}}},
        TOutageCase{"OneNinetyNineAt50ms", ".." + Repeat('x', 199) + ".", 50, nullptr, {}},
        // 2.5 s: ten intervals' whole seconds, 20 s, eight requests.
        TOutageCase{"EightAt2500ms", "." + Repeat('x', 8) + ".", 2500, nullptr, {{1, 9, 8, false}}},
        TOutageCase{"SevenAt2500ms", "." + Repeat('x', 7) + ".", 2500, nullptr, {}},
        // Two outages in one run, the second still going where the run ends (ends at its last
        // lost request, 11 of them spanning 10 s).
        TOutageCase{"TwoOneOpen",
                    "." + Repeat('x', 12) + ".." + Repeat('x', 11),
                    1000,
                    nullptr,
                    {{1, 13, 12, false}, {15, 25, 11, true}}},
        // A run that begins without replies.
        TOutageCase{"FromTheStart", Repeat('x', 10) + ".", 1000, nullptr, {{0, 10, 10, false}}}),
    [](const testing::TestParamInfo<TOutageCase>& param) { return std::string(param.param.Name); });

// Two runs of one host side by side: each run's stretches are its own.
TEST(HistoryOutages, RunsSideBySideAreSeparate)
{
  THistoryRange range = Schedule(Repeat('x', 12) + ".", 1000);
  range.Runs.push_back({2, QString(), 64, 1000, T0 + 500});
  for (uint32_t i = 0; i < 13; ++i) range.Samples.push_back({T0 + 500 + i * 1000, 10000, i, 1});
  std::stable_sort(range.Samples.begin(), range.Samples.end(),
                   [](const THistorySample& a, const THistorySample& b) { return a.SentMs < b.SentMs; });
  const std::vector<THistoryOutage> found = FindOutages(range);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].StartMs, T0);
  EXPECT_EQ(found[0].EndMs, T0 + 12000);
  EXPECT_EQ(found[0].Lost, 12);
}

struct TStatsCase {
  const char* Name;
  std::vector<int32_t> Rtts;  // µs; negative: lost
  THistoryStats Expected;
};

class Stats : public testing::TestWithParam<TStatsCase> {};

TEST_P(Stats, Figures)
{
  const TStatsCase& c = GetParam();
  std::vector<THistorySample> samples;
  for (uint32_t i = 0; i < c.Rtts.size(); ++i) samples.push_back({T0 + i * 1000, c.Rtts[i], i, 0});
  const THistoryStats s = ComputeStats(samples);
  EXPECT_EQ(s.Requests, c.Expected.Requests);
  EXPECT_EQ(s.Lost, c.Expected.Lost);
  EXPECT_DOUBLE_EQ(s.LostPercent, c.Expected.LostPercent);
  EXPECT_DOUBLE_EQ(s.AverageMs, c.Expected.AverageMs);
  EXPECT_DOUBLE_EQ(s.MedianMs, c.Expected.MedianMs);
  EXPECT_DOUBLE_EQ(s.P95Ms, c.Expected.P95Ms);
  EXPECT_DOUBLE_EQ(s.MaxMs, c.Expected.MaxMs);
  EXPECT_NEAR(s.JitterMs, c.Expected.JitterMs, 1e-9);
}

std::vector<int32_t> OneToTwenty()
{
  std::vector<int32_t> rtts;
  for (int32_t i = 1; i <= 20; ++i) rtts.push_back(i * 1000);
  return rtts;
}

INSTANTIATE_TEST_SUITE_P(
    History, Stats,
    testing::Values(TStatsCase{"Empty", {}, {}}, TStatsCase{"AllLost", {-1, -1}, {2, 2, 100, 0, 0, 0, 0, 0}},
                    // Odd count: the middle one. Jitter: 0 + (|20-10| - 0)/16 = 0.625, then + (|30-20| - 0.625)/16.
                    TStatsCase{
                        "Three", {10000, -1, 20000, 30000}, {4, 1, 25, 20, 20, 30, 30, 0.625 + (10 - 0.625) / 16}},
                    // Even count: the mean of the two middle ones; p95 of 20 is rank 19. Every difference is
                    // 1 ms: J = 1 - (15/16)^n after n differences.
                    TStatsCase{"Twenty", OneToTwenty(), {20, 0, 0, 10.5, 10.5, 19, 20, 1 - std::pow(15.0 / 16, 19)}},
                    // Times finer than a ms are kept.
                    TStatsCase{"MicroSeconds", {1500, 2500}, {2, 0, 0, 2, 2, 2.5, 2.5, 1.0 / 16}}),
    [](const testing::TestParamInfo<TStatsCase>& param) { return std::string(param.param.Name); });

TEST(HistoryStats, Lines)
{
  std::vector<THistorySample> samples;
  const std::vector<int32_t> rtts = OneToTwenty();
  for (uint32_t i = 0; i < rtts.size(); ++i) samples.push_back({T0 + i * 1000, rtts[i], i, 0});
  const THistoryStats s = ComputeStats(samples);
  EXPECT_EQ(StatsLines(s),
            QStringList({"requests=20", "lost=0", "lost_percent=0.000", "average_ms=10.500", "median_ms=10.500",
                         "p95_ms=19.000", "max_ms=20.000", QStringLiteral("jitter_ms=%1").arg(MsText(s.JitterMs))}));
}

TEST(HistoryExport, LinesAsTheRecorderWritesThem)
{
  THistoryRange range = Schedule(".x.", 1000);
  range.Host = QStringLiteral("a,\"b\"");
  range.Samples[2].Rtt = 1500;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(ExportCsv(range, buffer));
  EXPECT_EQ(buffer.data(), QByteArray("sent_utc,host,request,status,rtt_ms\n"
                                      "2027-01-15T08:00:00.000Z,\"a,\"\"b\"\"\",0,reply,10\n"
                                      "2027-01-15T08:00:01.000Z,\"a,\"\"b\"\"\",1,timeout,\n"
                                      "2027-01-15T08:00:02.000Z,\"a,\"\"b\"\"\",2,reply,1.500\n"));
}

}  // namespace

namespace {

// The fast text of a time agrees with Qt's calendar, across leap days and the ends of centuries.
TEST(HistoryExport, IsoTextAgreesWithQt)
{
  const int64_t samples[] = {
      0,     951782400000,   951868799999, 4107542400123, 1797321600000, 1800000000000, 253402300799999,
      -1000, 253402300800000};
  for (const int64_t ms : samples)
    EXPECT_EQ(
        IsoUtcTextFromMs(ms),
        QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")))
        << ms;
  for (int64_t ms = 0; ms < 253402300800000; ms += 86400000LL * 97 + 3600007)
    ASSERT_EQ(
        IsoUtcTextFromMs(ms),
        QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")))
        << ms;
}

}  // namespace
