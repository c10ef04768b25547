#include "PingForm.h"

TPingForm::TPingForm(QWidget* parent) : QMainWindow(parent)
{
  setWindowTitle(QStringLiteral("Echolant"));
}
