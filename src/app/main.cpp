#include "app/PingForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  TPingForm form;
  form.show();
  return app.exec();
}
