#include "PaintBox.h"

#include "graph/PaintCanvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <cstring>

namespace {

class TPaintBoxAccessible : public QAccessibleWidget {
public:
  explicit TPaintBoxAccessible(TPaintBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

  QString text(QAccessible::Text t) const override
  {
    auto* box = static_cast<TPaintBox*>(widget());
    if (t == QAccessible::Description && box->Description) return box->Description();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* PaintBoxFactory(const QString&, QObject* object)
{
  auto* box = qobject_cast<TPaintBox*>(object);
  return box ? new TPaintBoxAccessible(box) : nullptr;
}

}  // namespace

TPaintBox::TPaintBox(TPaintCanvas& canvas, QWidget* parent)
    : QWidget(parent), FCanvas(canvas), FPresented(canvas.Image().copy())
{
  static const bool installed = [] {
    QAccessible::installFactory(PaintBoxFactory);
    return true;
  }();
  (void)installed;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent* event)
{
  QPainter painter(this);
  painter.drawImage(event->rect(), FPresented, event->rect());
}

void TPaintBox::Present(const QRect& area)
{
  const QRect rect = area & FPresented.rect();
  if (rect.isEmpty()) return;
  const QImage& canvas = FCanvas.Image();
  const auto bytes = static_cast<size_t>(rect.width()) * sizeof(QRgb);
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    std::memcpy(reinterpret_cast<QRgb*>(FPresented.scanLine(y)) + rect.left(),
                reinterpret_cast<const QRgb*>(canvas.constScanLine(y)) + rect.left(), bytes);
  update(rect);
}

void TPaintBox::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (OnFirstShow) OnFirstShow();
}
