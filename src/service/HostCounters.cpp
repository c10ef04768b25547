/*
 * Folds replies into a host's running totals and subtracts two copies of them for a summary;
 * extremes cannot be subtracted, so they are kept in a window that restarts separately.
 */
#include "HostCounters.h"

#include <algorithm>

void THostCounters::AddReply(int64_t rttUs, int32_t rttMs)
{
  const double seconds = static_cast<double>(rttUs) / 1e6;
  ++Replies;
  RttSumSeconds += seconds;
  LastRttSeconds = seconds;
  // A bound belongs to its own bucket: 1000 us lands in bucket 0, 1500 us in bucket 1, and
  // anything over 10 s in the last.
  std::size_t bucket = 0;
  while (bucket < BucketBounds.size() && seconds > BucketBounds[bucket]) ++bucket;
  ++Buckets[bucket];
  RttSumMs += rttMs;
  WindowRttMinMs = std::min(WindowRttMinMs, rttMs);
  WindowRttMaxMs = std::max(WindowRttMaxMs, rttMs);
}

void THostCounters::StartSummaryWindow()
{
  WindowRttMinMs = INT32_MAX;
  WindowRttMaxMs = -1;
}

THostSummary SummaryBetween(const THostCounters& before, const THostCounters& now)
{
  THostSummary summary;
  // The counts are unsigned, so before must be the earlier reading of the same host or the
  // differences wrap.
  summary.Sent = now.Requests - before.Requests;
  summary.Replies = now.Replies - before.Replies;
  summary.Lost = now.Lost - before.Lost;
  summary.RttSumMs = now.RttSumMs - before.RttSumMs;
  summary.RttMinMs = now.WindowRttMinMs;
  summary.RttMaxMs = now.WindowRttMaxMs;
  return summary;
}
