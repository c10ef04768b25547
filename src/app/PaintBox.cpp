#include "PaintBox.h"

#include "graph/PaintCanvas.h"

#include <QPaintEvent>
#include <QPainter>

TPaintBox::TPaintBox(TPaintCanvas& canvas, QWidget* parent) : QWidget(parent), FCanvas(canvas)
{
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent* event)
{
  QPainter painter(this);
  painter.drawImage(event->rect(), FCanvas.Image(), event->rect());
}

void TPaintBox::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (OnFirstShow) OnFirstShow();
}
