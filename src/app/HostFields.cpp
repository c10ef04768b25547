/*
 * Builds the labelled input boxes for a target and hands back pointers to them, while the widgets
 * themselves pass to the parent of the row's layout.
 */
#include "HostFields.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// The text is not restricted to digits here, so whoever reads the box must cope with anything
// typed.
QLineEdit* NumberBox(const QString& text, const QString& accessibleName, int width)
{
  auto* box = new QLineEdit(text);
  box->setAccessibleName(accessibleName);
  box->setFixedWidth(width);
  return box;
}

}  // namespace

THostFields AddHostFields(QHBoxLayout* row)
{
  auto* hostLabel = new QLabel(QStringLiteral("&Host"));
  THostFields fields{new QLineEdit, NumberBox(QStringLiteral("64"), QStringLiteral("Size in bytes"), 60),
                     NumberBox(QStringLiteral("1000"), QStringLiteral("Interval in milliseconds"), 70)};
  fields.HostName->setAccessibleName(QStringLiteral("Host"));
  // The buddy makes the label's Alt+H move the focus to the host box.
  hostLabel->setBuddy(fields.HostName);
  row->addWidget(hostLabel);
  row->addWidget(fields.HostName, 1);
  row->addWidget(new QLabel(QStringLiteral("Size")));
  row->addWidget(fields.Size);
  row->addWidget(new QLabel(QStringLiteral("bytes")));
  row->addWidget(new QLabel(QStringLiteral("Interval")));
  row->addWidget(fields.Interval);
  row->addWidget(new QLabel(QStringLiteral("ms")));
  return fields;
}
