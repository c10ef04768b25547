/*
 * Routes message boxes through one replaceable function, held by CurrentFunc. MessageBoxW calls
 * whichever function SetMessageBoxFunc installed last, and LogMessageBox wraps that call with log
 * lines and the InMessageBox flag.
 */
#include "MessageBox.h"

#include "Logging.h"

namespace {

// Until the program installs a way to show boxes, none can be shown.
int ShowNoMessageBox(QWidget*, const QString&, const QString&, int)
{
  return 0;
}

TMessageBoxFunc& CurrentFunc()
{
  // Built on first use, so it is ready however early a caller comes.
  static TMessageBoxFunc func = ShowNoMessageBox;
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
    // Includes the 0 of ShowNoMessageBox, logged as "Response = Unknown".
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
  // Calling an empty std::function would throw, so null becomes the default.
  CurrentFunc() = func ? std::move(func) : TMessageBoxFunc(ShowNoMessageBox);
  return previous;
}

int LogMessageBox(const QString& text, const QString& caption, int flags)
{
  WriteLog(QStringLiteral("MessageBox: ") + text);
  InMessageBox = true;
  int result = 0;
  try {
    result = MessageBoxW(nullptr, text, caption, flags);
  } catch (...) {
    // Without this, a throwing box function would leave the flag set.
    InMessageBox = false;
    throw;
  }
  InMessageBox = false;
  WriteLog(QStringLiteral("Response = ") + ResponseName(result));
  return result;
}
