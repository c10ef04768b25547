#pragma once

#include "support/DateTime.h"

// The current date and time in UTC, to the millisecond.
TDateTime NowUTC();

// Milliseconds from Earlier to Later: the difference times 86400 times 1000 in extended
// precision, rounded half to even, the low 32 bits as a signed number. Not clamped.
int32_t MilliSecondsBetween(TDateTime later, TDateTime earlier);
