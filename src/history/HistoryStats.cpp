/*
 * Turns samples into loss, round-trip and jitter figures in one pass, then sorts the replies for
 * the median, 95th percentile and maximum. The samples must come in the order sent, as LoadRange
 * returns them, because jitter compares neighbouring replies. Sums stay in µs until the end.
 */
#include "HistoryStats.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

THistoryStats ComputeStats(std::span<const THistorySample> samples)
{
  THistoryStats stats;
  std::vector<int32_t> rtts;
  rtts.reserve(samples.size());
  std::unordered_map<uint32_t, int32_t> previous;  // run index -> the run's latest reply so far
  double jitterUs = 0;
  int64_t sumUs = 0;
  for (const THistorySample& sample : samples) {
    ++stats.Requests;
    if (sample.Lost()) {
      ++stats.Lost;
      // A lost request leaves the run's latest reply in place, so the next reply is compared with
      // the one before the loss.
      continue;
    }
    rtts.push_back(sample.Rtt);
    sumUs += sample.Rtt;
    const auto [before, first] = previous.try_emplace(sample.RunIndex, sample.Rtt);
    if (!first) {
      // From 0, replies of 20000 and 20800 µs give 800 / 16 = 50 µs; a third of 20800 lowers it to
      // 46.875.
      jitterUs += (std::abs(static_cast<double>(sample.Rtt) - before->second) - jitterUs) / 16.0;
      before->second = sample.Rtt;
    }
  }
  if (stats.Requests > 0)
    stats.LostPercent = 100.0 * static_cast<double>(stats.Lost) / static_cast<double>(stats.Requests);
  if (rtts.empty()) return stats;
  std::sort(rtts.begin(), rtts.end());
  const size_t n = rtts.size();
  stats.AverageMs = static_cast<double>(sumUs) / static_cast<double>(n) / 1000.0;
  stats.MedianMs = (n % 2 ? rtts[n / 2] : (static_cast<double>(rtts[n / 2 - 1]) + rtts[n / 2]) / 2.0) / 1000.0;
  // Nearest rank, in whole numbers so that 0.95 * n needs no rounding of a binary fraction.
  const size_t rank = (95 * n + 99) / 100;
  // For n = 20 the rank is 1999 / 100 = 19, so index 18, the second highest reply.
  stats.P95Ms = rtts[std::max<size_t>(rank, 1) - 1] / 1000.0;
  stats.MaxMs = rtts.back() / 1000.0;
  stats.JitterMs = jitterUs / 1000.0;
  return stats;
}

QString MsText(double ms)
{
  return QString::number(ms, 'f', 3);
}

QStringList StatsLines(const THistoryStats& stats)
{
  return {QStringLiteral("requests=%1").arg(stats.Requests),
          QStringLiteral("lost=%1").arg(stats.Lost),
          QStringLiteral("lost_percent=%1").arg(QString::number(stats.LostPercent, 'f', 3)),
          QStringLiteral("average_ms=%1").arg(MsText(stats.AverageMs)),
          QStringLiteral("median_ms=%1").arg(MsText(stats.MedianMs)),
          QStringLiteral("p95_ms=%1").arg(MsText(stats.P95Ms)),
          QStringLiteral("max_ms=%1").arg(MsText(stats.MaxMs)),
          QStringLiteral("jitter_ms=%1").arg(MsText(stats.JitterMs))};
}
