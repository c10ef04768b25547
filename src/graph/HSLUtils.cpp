/*
 * Turns hue, saturation and lightness into a packed colour by evaluating one piecewise curve three
 * times, with the hue shifted a third of a turn for red and blue.
 */
#include "HSLUtils.h"

#include "support/Rounding.h"

namespace {

uint8_t ScaleChannel(double v)
{
  return static_cast<uint8_t>(RoundHalfEven(255.0 * v));
}

// One channel of the conversion from its shifted hue, between the two levels p and q.
uint8_t HueToValue(double h, double p, double q)
{
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  double v;
  if (6 * h < 1)
    v = p + (q - p) * h * 6;
  else if (2 * h < 1)
    v = q;
  else if (3 * h < 2)
    v = p + (q - p) * (2.0 / 3.0 - h) * 6;
  else
    v = p;
  return ScaleChannel(v);
}

}  // namespace

TColor HSLToColor(double H, double S, double L)
{
  if (S == 0) {
    const uint8_t v = ScaleChannel(L);
    return RGBToColor(v, v, v);
  }
  // With S = 1 and L = 0.5, q is 1 and p is 0, so H = 0 gives pure red: 255, 0, 0.
  const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double p = 2 * L - q;
  const double hRed = H + 1.0 / 3.0;
  const double hBlue = H - 1.0 / 3.0;
  return RGBToColor(HueToValue(hRed, p, q), HueToValue(H, p, q), HueToValue(hBlue, p, q));
}
