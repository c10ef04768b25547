#pragma once

#include <QString>
#include <cstdint>

// Parses an integer the way every number typed by the user or given on the command line is read:
// leading blanks, an optional sign, then either decimal digits (the value must fit a signed
// 32-bit integer) or up to eight hexadecimal digits after "$", "x", "X", "0x" or "0X" (taken as
// a 32-bit pattern, so "$FFFFFFFF" is -1). Anything else, the empty text included, gives Default.
int32_t StrToIntDef(const QString& text, int32_t Default);
