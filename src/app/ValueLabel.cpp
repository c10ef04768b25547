#include "ValueLabel.h"

#include <QPainter>
#include <algorithm>

namespace {

// One line of Latin-1 text without controls: one run of glyphs, left to right.
bool IsSimpleLine(const QString& text)
{
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0xFF; });
}

}  // namespace

TValueLabel::TValueLabel(QWidget* parent, const QRect& bounds) : QLabel(parent)
{
  setGeometry(bounds);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
}

void TValueLabel::paintEvent(QPaintEvent* event)
{
  const QString& shown = text();
  const bool plain = isEnabled() && margin() == 0 && indent() <= 0 && frameWidth() == 0 &&
                     alignment() == (Qt::AlignLeft | Qt::AlignTop) && layoutDirection() == Qt::LeftToRight;
  if (!plain || !IsSimpleLine(shown)) {
    QLabel::paintEvent(event);
    return;
  }
  if (shown.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  painter.drawText(QPointF(area.left(), area.top() + fontMetrics().ascent()), shown);
}
