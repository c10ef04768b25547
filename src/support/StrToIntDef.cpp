/*
 * Scans the UTF-16 text once from the left: blanks, sign, base prefix, then digits up to the end,
 * so a stray character or a trailing blank gives Default.
 */
#include "StrToIntDef.h"

namespace {

int HexDigit(char16_t c)
{
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

int32_t StrToIntDef(const QString& text, int32_t Default)
{
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && s[i] == u' ') ++i;

  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }

  bool hex = false;
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }

  if (i == n) return Default;  // no digits at all

  if (hex) {
    // Leading zeros count too, so "$000000001" gives Default.
    if (n - i > 8) return Default;
    uint32_t pattern = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0) return Default;
      pattern = (pattern << 4) | static_cast<uint32_t>(d);
    }
    // Unsigned negation wraps instead of overflowing: "-$1" becomes 0xFFFFFFFF, which is -1.
    const uint32_t value = negative ? 0u - pattern : pattern;
    return static_cast<int32_t>(value);
  }

  // Accumulate the magnitude in 64 bits; stop as soon as it can no longer fit.
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return Default;
    magnitude = magnitude * 10 + (s[i] - u'0');
    // 2^31 itself must pass here, since "-2147483648" is valid; without the minus the range check
    // below rejects it. Stopping early keeps long digit strings from overflowing the 64 bits.
    if (magnitude > int64_t{1} << 31) return Default;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return Default;
  return static_cast<int32_t>(value);
}
