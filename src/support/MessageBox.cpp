#include "MessageBox.h"

#include "Logging.h"

#include <QApplication>
#include <QMessageBox>

namespace {

int ShowQtMessageBox(QWidget* owner, const QString& text, const QString& caption, int flags)
{
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(text);
  struct Button { QMessageBox::StandardButton qt; int id; };
  std::vector<Button> buttons;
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
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Button& b : buttons)
    if (b.qt == pressed) return b.id;
  // Closed without a button (Esc or the close box): Cancel where there is one, else OK.
  return (set & QMessageBox::Cancel) ? IDCANCEL : IDOK;
}

TMessageBoxFunc& CurrentFunc()
{
  static TMessageBoxFunc func = ShowQtMessageBox;
  return func;
}

QString ResponseName(int result)
{
  switch (result) {
  case IDOK: return QStringLiteral("OK");
  case IDCANCEL: return QStringLiteral("Cancel");
  case IDABORT: return QStringLiteral("Abort");
  case IDRETRY: return QStringLiteral("Retry");
  case IDIGNORE: return QStringLiteral("Ignore");
  case IDYES: return QStringLiteral("Yes");
  case IDNO: return QStringLiteral("No");
  default: return QStringLiteral("Unknown");
  }
}

}  // namespace

int MessageBoxW(QWidget* owner, const QString& text, const QString& caption, int flags)
{
  return CurrentFunc()(owner, text, caption, flags);
}

TMessageBoxFunc SetMessageBoxFunc(TMessageBoxFunc func)
{
  TMessageBoxFunc previous = std::move(CurrentFunc());
  CurrentFunc() = func ? std::move(func) : TMessageBoxFunc(ShowQtMessageBox);
  return previous;
}

QWidget* GetActiveFormHandle()
{
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return QApplication::activeWindow();
}

int LogMessageBox(const QString& text, const QString& caption, int flags)
{
  WriteLog(QStringLiteral("MessageBox: ") + text);
  InMessageBox = true;
  int result = 0;
  try {
    result = MessageBoxW(GetActiveFormHandle(), text, caption, flags);
  } catch (...) {
    InMessageBox = false;
    throw;
  }
  InMessageBox = false;
  WriteLog(QStringLiteral("Response = ") + ResponseName(result));
  return result;
}
