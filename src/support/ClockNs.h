#pragma once

#include <cstdint>
#include <ctime>

// A clock read in nanoseconds.
inline int64_t ClockNs(clockid_t clock)
{
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The clock that is never stepped, which timers and deadlines run on.
inline int64_t MonotonicNs()
{
  return ClockNs(CLOCK_MONOTONIC);
}
