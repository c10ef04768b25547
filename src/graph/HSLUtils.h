#pragma once

#include "graph/Colors.h"

// Hue, saturation and lightness (each 0 to 1) to an RGB colour, every channel rounded to the
// nearest of 0..255 with halves to even.
TColor HSLToColor(double H, double S, double L);
