#pragma once

#include "support/DateTime.h"

#include <cstdint>

// The history keeps times as UTC milliseconds since 1970-01-01 (Unix time in ms).

// A UTC TDateTime as Unix milliseconds, rounded to the nearest millisecond.
int64_t UnixMsFromDateTime(TDateTime utc);
// Unix milliseconds as a UTC TDateTime.
TDateTime DateTimeFromUnixMs(int64_t ms);
// Unix µs (a settled request's send time) as a UTC TDateTime, as the pinger's records keep it.
TDateTime DateTimeFromUnixUs(int64_t us);
// The current time as Unix milliseconds.
int64_t NowUnixMs();
