#pragma once

#include <QString>

class QWidget;

// Shows a modal Qt message box for MessageBoxW: the button set comes from the flag word's low four
// bits, the result is the Windows identifier of the button that closed it. Without a widget
// application it shows nothing and returns 0.
int ShowQtMessageBox(QWidget* owner, const QString& text, const QString& caption, int flags);
