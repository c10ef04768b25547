/*
 * Turns a Windows-style message box request into a QMessageBox and its answer back, using one
 * table of button pairs for both directions.
 */
#include "QtMessageBox.h"

#include "support/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <vector>

int ShowQtMessageBox(QWidget* owner, const QString& text, const QString& caption, int flags)
{
  // The cast also fails for a plain QCoreApplication; Qt cannot create widgets without a
  // QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QMessageBox box(owner ? owner : QApplication::activeWindow());
  box.setWindowTitle(caption);
  box.setText(text);
  struct Button {
    QMessageBox::StandardButton qt;
    int id;
  };
  std::vector<Button> buttons;
  // Higher bits do not affect the choice: 0x34 selects the case for 4. Unlisted values get a lone
  // OK.
  switch (flags & 0xF) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.qt;
  box.setStandardButtons(set);
  // Blocks the caller in a nested event loop, so timers and queued events still run while the box
  // is open.
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Button& b : buttons)
    if (b.qt == pressed) return b.id;
  // Closed without a button (Esc or the close box): Cancel where there is one, else OK.
  return (set & QMessageBox::Cancel) ? IDCANCEL : IDOK;
}
