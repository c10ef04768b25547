#pragma once

#include "HistoryQuery.h"

#include <QStringList>

#include <span>

// The figures of a span of requests. Round-trip times are in ms (stored to the µs); each figure
// over the replies is 0 when there are none.
struct THistoryStats {
  int64_t Requests = 0;
  int64_t Lost = 0;
  double LostPercent = 0;
  double AverageMs = 0;
  double MedianMs = 0;  // the middle reply, or the mean of the two middle ones
  double P95Ms = 0;     // nearest rank: the reply at rank ceil(0.95 n) of n, from the lowest
  double MaxMs = 0;
  // The interarrival jitter as RTP estimates it (J += (|D| - J) / 16), D the difference of two
  // successive replies of one run in the order sent; one estimate carried over the whole span.
  double JitterMs = 0;
};

THistoryStats ComputeStats(std::span<const THistorySample> samples);

// The figures as the tool prints them, one key=value a line: requests, lost, lost_percent,
// average_ms, median_ms, p95_ms, max_ms, jitter_ms.
QStringList StatsLines(const THistoryStats& stats);
// A figure in ms as the tool and the window show it: three decimals.
QString MsText(double ms);
