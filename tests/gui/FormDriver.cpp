// A copy of the main window with a pretend pinger, for tests with several real processes:
//   form-driver watch SECONDS   types "typed.host", then prints the host list and the typed text
//                               once a notice from another copy has reloaded the list
//   form-driver start HOST      starts a run to HOST (stores the list, tells the other copies)
#include "FakePing.h"
#include "PingFormProbe.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) return 2;
  TPingForm window({}, [] { return std::make_unique<TFakePing>(); });
  const TPingFormProbe form(window);

  if (args[1] == "start") {
    form.HostName()->setEditText(args[2]);
    form.StartClick();
    std::printf("started %d\n", form.Connected() ? 1 : 0);
    return form.Connected() ? 0 : 1;
  }

  form.HostName()->setEditText(QStringLiteral("typed.host"));
  // The window reloads the list once the event loop is free after the notice; report what the
  // reload left once it has finished.
  QObject::connect(form.HostName()->model(), &QAbstractItemModel::rowsInserted, &app, [&] {
    QTimer::singleShot(0, &app, [&] {
      QStringList items;
      for (int i = 0; i < form.HostName()->count(); ++i) items << form.HostName()->itemText(i);
      std::printf("items %s\ntyped %s\n", qPrintable(items.join(u',')), qPrintable(form.HostName()->currentText()));
      std::fflush(stdout);
      app.quit();
    });
  });
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(args[2].toInt() * 1000, &app, [&] { app.exit(3); });
  return app.exec();
}
