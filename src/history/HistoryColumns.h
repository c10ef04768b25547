#pragma once

#include "HistoryQuery.h"

#include <span>
#include <vector>

// A graph column's share of a range: its requests, how many were lost, and the lowest, median and
// highest round-trip time of its replies in µs (0 without replies).
struct THistoryColumn {
  int32_t Requests = 0;
  int32_t Lost = 0;
  int32_t MinUs = 0;
  int32_t MedianUs = 0;
  int32_t MaxUs = 0;
  int32_t Replies() const { return Requests - Lost; }
};

// Splits [sinceMs, untilMs) into width equal columns and sums up the samples sent in each (samples
// outside are left out). The median of an even count is the lower middle one, a time that was
// measured.
std::vector<THistoryColumn> ComputeColumns(std::span<const THistorySample> samples, int64_t sinceMs, int64_t untilMs,
                                           int width);

// The samples of [sinceMs, untilMs) in a range's samples (which are in send order).
std::span<const THistorySample> SamplesBetween(const std::vector<THistorySample>& samples, int64_t sinceMs,
                                               int64_t untilMs);
