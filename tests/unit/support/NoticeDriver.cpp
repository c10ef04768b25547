// A stand-in for a running copy of the program, for the tests of notices between copies.
//   notice_driver listen TIMEOUT_MS      prints "ready PATH", then "got N" for the first notice
//                                        and exits 0; exits 3 when none came in time
//   notice_driver notify MSG LINGER_MS   prints "sent COUNT", then "got N" for every notice that
//                                        reaches it while it lingers, and exits 0
// Either exits 2 after printing "refused" when the folder is refused.
#include "support/InstanceNotice.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

int Usage()
{
  std::fprintf(stderr, "usage: notice_driver listen TIMEOUT_MS | notify MSG LINGER_MS\n");
  return 64;
}

void PrintLine(const QByteArray& line)
{
  std::fprintf(stdout, "%s\n", line.constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool listen = args.size() == 3 && args[1] == QLatin1String("listen");
  const bool notify = args.size() == 4 && args[1] == QLatin1String("notify");
  if (!listen && !notify) return Usage();

  TInstanceNotice notice;
  if (!notice.Listen()) {
    PrintLine("refused");
    return 2;
  }
  QObject::connect(&notice, &TInstanceNotice::MessageReceived, &app, [&](uint32_t msg) {
    PrintLine("got " + QByteArray::number(msg));
    if (listen) app.exit(0);
  });
  if (listen) {
    PrintLine("ready " + notice.SocketPath().toLocal8Bit());
    QTimer::singleShot(args[2].toInt(), &app, [&] { app.exit(3); });
  } else {
    PrintLine("sent " + QByteArray::number(notice.NotifyOtherInstances(args[2].toUInt())));
    QTimer::singleShot(args[3].toInt(), &app, [&] { app.exit(0); });
  }
  return app.exec();
}
