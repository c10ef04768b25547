#pragma once

#include <QLabel>

// A result line's value: a plain-text label whose text, on one line from its top left corner,
// is drawn as one run of glyphs. A label's own painting lays its text out for line breaking at
// every repaint, which a value that changes at every send tick never needs; the pixels are the
// same. Text outside Latin-1 (other scripts, right-to-left) is painted the label's own way.
class TValueLabel : public QLabel {
  Q_OBJECT
public:
  TValueLabel(QWidget* parent, const QRect& bounds);

protected:
  void paintEvent(QPaintEvent* event) override;
};
