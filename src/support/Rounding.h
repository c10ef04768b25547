#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>

// Round to the nearest integer, a half to the even neighbour (2.5 -> 2, 3.5 -> 4). The default
// floating-point rounding mode does exactly this; nothing in the program changes that mode.
inline int64_t RoundHalfEven(long double value)
{
  return static_cast<int64_t>(std::nearbyintl(value));
}
