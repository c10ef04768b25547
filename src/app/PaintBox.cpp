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

void TPaintBox::Present(const TCanvasChange& change)
{
  if (change.IsEmpty()) return;
  FCanvas.Replay(change, FPresented);
  // The window system moves the pixels itself (on X, a copy inside the server), so only the
  // opened columns and the other changes travel as pixels. A repaint of any part that Qt still
  // owes paints from the presented picture, which is already up to date.
  if (change.Scrolled > 0) scroll(-change.Scrolled, 0, change.ScrolledRows(FPresented.width()));
  update(change.Area & FPresented.rect());
}

void TPaintBox::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (OnFirstShow) OnFirstShow();
}
