#include "app/WindowPlacement.h"

#include <algorithm>

namespace {

// The start of a span of `length` nearest to `wanted` that lies within [low, low + room).
int Fit(int wanted, int length, int low, int room)
{
  if (length >= room) return low;
  return std::clamp(wanted, low, low + room - length);
}

}  // namespace

QPoint PlaceOnScreen(QPoint designed, QSize frame, const QRect& available)
{
  if (!available.isValid()) return designed;
  return {Fit(designed.x(), frame.width(), available.left(), available.width()),
          Fit(designed.y(), frame.height(), available.top(), available.height())};
}
