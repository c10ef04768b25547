#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The counts and round-trip statistics of one host: the only set kept for it, read by the metrics
// page, the board's metrics and the service's summaries. They only grow for as long as the host is
// watched, whatever runs start and stop meanwhile; a summary is the difference of two readings,
// with the extremes since the summary before.
struct THostCounters {
  // Upper bounds of the round-trip time histogram's buckets, seconds; +Inf follows them.
  static constexpr std::array<double, 13> BucketBounds{0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,
                                                       0.2,   0.5,   1,     2,    5,    10};

  uint64_t Requests = 0;
  uint64_t Replies = 0;
  uint64_t Lost = 0;
  // Replies per bucket, not cumulative (the text makes them so); the last one is +Inf alone.
  std::array<uint64_t, BucketBounds.size() + 1> Buckets{};
  double RttSumSeconds = 0;
  double LastRttSeconds = -1;  // -1 before the first reply
  // The round trips in whole ms as the summaries show them: their sum, and the lowest and highest
  // since StartSummaryWindow (INT32_MAX and -1 while none came).
  int64_t RttSumMs = 0;
  int32_t WindowRttMinMs = INT32_MAX;
  int32_t WindowRttMaxMs = -1;

  void AddRequest() { ++Requests; }
  // A reply after rttUs, which the summaries show as rttMs.
  void AddReply(int64_t rttUs, int32_t rttMs);
  void AddLost() { ++Lost; }
  // The extremes count afresh from now.
  void StartSummaryWindow();
};

// What happened between two readings of one host's counters, as a summary line tells it.
struct THostSummary {
  uint64_t Sent = 0;
  uint64_t Replies = 0;
  uint64_t Lost = 0;
  int64_t RttSumMs = 0;
  int32_t RttMinMs = INT32_MAX;  // INT32_MAX and -1 without a reply
  int32_t RttMaxMs = -1;
};

// The summary from the reading `before` to `now` (the extremes are now's window).
THostSummary SummaryBetween(const THostCounters& before, const THostCounters& now);
