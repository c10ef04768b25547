#pragma once

#include <QString>
#include <cstdint>

// A round-trip time in µs as the tables show it: to 0.1 ms below 10 ms ("0.3 ms", "9.9 ms"),
// whole milliseconds from there ("10 ms", "123 ms"); empty for a negative (no) time.
QString RttText(double us);
