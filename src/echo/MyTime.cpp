/*
 * Reads the UTC clock and measures gaps between day-count times in milliseconds.
 */
#include "MyTime.h"

#include "support/Rounding.h"

TDateTime NowUTC()
{
  return DateTimeFromQt(QDateTime::currentDateTimeUtc());
}

int32_t MilliSecondsBetween(TDateTime later, TDateTime earlier)
{
  const long double ms = (static_cast<long double>(later) - static_cast<long double>(earlier)) * 86400.0L * 1000.0L;
  // 25 days, 2160000000 ms, wrap to -2134967296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RoundHalfEven(ms))));
}
