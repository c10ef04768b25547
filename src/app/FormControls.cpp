#include "FormControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <algorithm>

namespace {

const char* const CaptionProperty = "resultLineCaption";

class TResultLineAccessible : public QAccessibleWidget {
public:
  explicit TResultLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override
  {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    auto* label = static_cast<QLabel*>(widget());
    return label->property(CaptionProperty).toString() + u' ' + label->text();
  }
};

QAccessibleInterface* ResultLineFactory(const QString&, QObject* object)
{
  auto* label = qobject_cast<QLabel*>(object);
  if (!label || !label->property(CaptionProperty).isValid()) return nullptr;
  return new TResultLineAccessible(label);
}

}  // namespace

void MarkResultLine(QLabel* value, const QString& caption)
{
  static const bool installed = [] {
    QAccessible::installFactory(ResultLineFactory);
    return true;
  }();
  (void)installed;
  value->setProperty(CaptionProperty, caption);
  // A label without a name of its own looks up its accessible interface at every new text, to
  // announce the change, whether a reader listens or not; SetResultLineText announces it only
  // when one does.
  value->setAccessibleName(caption);
}

void SetResultLineText(QLabel* value, const QString& text)
{
  value->setText(text);
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(value, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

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
