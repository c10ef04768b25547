/*
 * Condenses request samples into per-column counts and round-trip figures for a graph, in one pass
 * that sorts samples into columns and a second that summarises each column's replies. A separate
 * binary search cuts a time range out of ordered samples without copying.
 */
#include "HistoryColumns.h"

#include <algorithm>

std::vector<THistoryColumn> ComputeColumns(std::span<const THistorySample> samples, int64_t sinceMs, int64_t untilMs,
                                           int width)
{
  std::vector<THistoryColumn> columns(static_cast<size_t>(std::max(width, 0)));
  if (width <= 0 || untilMs <= sinceMs) return columns;
  std::vector<std::vector<int32_t>> rtts(columns.size());
  const int64_t span = untilMs - sinceMs;
  for (const THistorySample& sample : samples) {
    // The half-open test keeps x below width: over 0..1000 with 4 columns, 999 gives 3996 / 1000 =
    // 3.
    if (sample.SentMs < sinceMs || sample.SentMs >= untilMs) continue;
    // A span of years in ms times a few thousand columns stays well within 64 bits.
    const auto x = static_cast<size_t>((sample.SentMs - sinceMs) * width / span);
    THistoryColumn& column = columns[x];
    ++column.Requests;
    if (sample.Lost())
      ++column.Lost;
    else
      rtts[x].push_back(sample.Rtt);
  }
  for (size_t x = 0; x < columns.size(); ++x) {
    std::vector<int32_t>& r = rtts[x];
    // On an empty vector the unsigned r.size() - 1 below would wrap around.
    if (r.empty()) continue;
    // Four replies give index 1, the lower middle.
    const auto middle = r.begin() + static_cast<long>((r.size() - 1) / 2);
    std::nth_element(r.begin(), middle, r.end());
    columns[x].MedianUs = *middle;
    const auto [lowest, highest] = std::minmax_element(r.begin(), r.end());
    columns[x].MinUs = *lowest;
    columns[x].MaxUs = *highest;
  }
  return columns;
}

std::span<const THistorySample> SamplesBetween(const std::vector<THistorySample>& samples, int64_t sinceMs,
                                               int64_t untilMs)
{
  const auto first = std::lower_bound(samples.begin(), samples.end(), sinceMs,
                                      [](const THistorySample& s, int64_t ms) { return s.SentMs < ms; });
  // Searching from first yields an empty span, never a reversed one, when untilMs precedes
  // sinceMs.
  const auto last = std::lower_bound(first, samples.end(), untilMs,
                                     [](const THistorySample& s, int64_t ms) { return s.SentMs < ms; });
  return {first, last};
}
