/*
 * Rounds to tenths before choosing the precision, so 9960 µs gives "10 ms", not "10.0 ms".
 */
#include "RttText.h"

#include <cmath>

QString RttText(double us)
{
  if (us < 0) return {};
  const double tenths = std::nearbyint(us / 100.0);
  if (tenths < 100) return QStringLiteral("%1 ms").arg(tenths / 10.0, 0, 'f', 1);
  return QStringLiteral("%1 ms").arg(std::nearbyint(us / 1000.0), 0, 'f', 0);
}
