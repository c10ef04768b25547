#include "FormControls.h"

#include <QLabel>
#include <algorithm>

QFont PixelFont(const QString& family, int pixelHeight)
{
  QFont font(family);
  font.setPixelSize(pixelHeight);
  font.setWeight(QFont::Normal);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const QRect& bounds, const QString& caption, Qt::Alignment alignment)
{
  auto* label = new QLabel(caption, parent);
  label->setGeometry(bounds);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void AutoSizeLabel(QLabel* label, int minimumWidth)
{
  label->resize(std::max(minimumWidth, label->sizeHint().width()), label->height());
}
