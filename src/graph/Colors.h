#pragma once

#include <QColor>
#include <cstdint>

// A colour as 32 bits: red in bits 0-7, green in 8-15, blue in 16-23, top byte 0.
// Values with the top byte 0xFF are symbolic system colours, resolved from the desktop's palette.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clBtnFace = 0xFF00000F;

constexpr TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b)
{
  return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}

// The on-screen colour of a TColor, system colours resolved through the application's palette.
QColor ColorToQColor(TColor color);
// The TColor of an on-screen colour (never a symbolic one).
TColor QColorToColor(const QColor& color);
