#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of `frame` size opens when it is meant to open at `designed` on a screen whose
// usable area (panels excluded) is `available`: at `designed` when the whole window fits there,
// otherwise moved the shortest distance that brings it wholly inside the area. Along an axis
// where the window is larger than the area, its left or top edge goes to the area's, so the title
// bar and the menu stay reachable.
QPoint PlaceOnScreen(QPoint designed, QSize frame, const QRect& available);
