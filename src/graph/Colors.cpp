/*
 * Converts between packed TColor values and QColor. The two symbolic colours are looked up in the
 * palette at each call, so an earlier result keeps its old colour after a palette change.
 */
#include "Colors.h"

#include <QGuiApplication>
#include <QPalette>

QColor ColorToQColor(TColor color)
{
  if (color == clWindow || color == clBtnFace) {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Active, color == clWindow ? QPalette::Base : QPalette::Button);
  }
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor QColorToColor(const QColor& color)
{
  return RGBToColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                    static_cast<uint8_t>(color.blue()));
}
