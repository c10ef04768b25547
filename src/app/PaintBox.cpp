#include "PaintBox.h"

#include "graph/PaintCanvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>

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

TPaintBox::TPaintBox(TPaintCanvas& canvas, QWidget* parent) : QWidget(parent), FCanvas(canvas)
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
  painter.drawImage(event->rect(), FCanvas.Image(), event->rect());
}

void TPaintBox::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (OnFirstShow) OnFirstShow();
}
