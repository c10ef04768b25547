#pragma once

#include <QString>
#include <functional>

class QWidget;

// Windows' button identifiers, as message boxes return them.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
// Button sets of the flag word (its low four bits).
enum : int {
  MB_OK = 0,
  MB_OKCANCEL = 1,
  MB_ABORTRETRYIGNORE = 2,
  MB_YESNOCANCEL = 3,
  MB_YESNO = 4,
  MB_RETRYCANCEL = 5
};

// Shows a modal message box and returns the identifier of the button that closed it (0 when no
// box could be shown). Owner may be null: the box then belongs to the application's active window.
// The program installs the function that shows real boxes (SetMessageBoxFunc); until then, and in
// code without a screen, no box is shown.
using TMessageBoxFunc = std::function<int(QWidget* owner, const QString& text, const QString& caption, int flags)>;

int MessageBoxW(QWidget* owner, const QString& text, const QString& caption, int flags);

// Replaces what MessageBoxW shows (the program's widgets; tests answer boxes without a screen);
// returns the previous one. Null restores the default, which shows nothing.
TMessageBoxFunc SetMessageBoxFunc(TMessageBoxFunc func);

// Shows a box through MessageBoxW and logs the text and the button that closed it.
int LogMessageBox(const QString& text, const QString& caption, int flags);
