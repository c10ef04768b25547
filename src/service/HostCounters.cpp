#include "HostCounters.h"

void THostCounters::AddReply(int64_t rttUs)
{
  const double seconds = static_cast<double>(rttUs) / 1e6;
  ++Replies;
  RttSumSeconds += seconds;
  LastRttSeconds = seconds;
  std::size_t bucket = 0;
  while (bucket < BucketBounds.size() && seconds > BucketBounds[bucket]) ++bucket;
  ++Buckets[bucket];
}
