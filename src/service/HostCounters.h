#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The counts one host's metrics are made of. They only grow for as long as the host is watched,
// whatever runs start and stop meanwhile.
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

  void AddReply(int64_t rttUs);
};
