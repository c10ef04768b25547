#include "HostCounters.h"

void THostCounters::AddReply(int32_t rttMs)
{
  const double seconds = rttMs / 1000.0;
  ++Replies;
  RttSumSeconds += seconds;
  LastRttSeconds = seconds;
  std::size_t bucket = 0;
  while (bucket < BucketBounds.size() && seconds > BucketBounds[bucket]) ++bucket;
  ++Buckets[bucket];
}
