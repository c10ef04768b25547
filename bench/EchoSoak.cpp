// elant-echo-soak: the echo pinger against a silent host, for memory that creeps with the number
// of timed-out requests. Run it inside a test host without a responder (see README.md):
//
//   elant-echo-soak --requests N --interval MS [--sample-seconds S]
//
// Sends N requests on fixed deadlines (start + k x interval), each left to its 10 s time-out, and
// prints every S seconds: requests sent, heap bytes in use (mallinfo2), resident memory, threads.
#include "ProcessStats.h"
#include "echo/IcmpDllPing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

int main(int argc, char** argv)
{
  long requests = 432000;
  int interval = 1, sampleSeconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--requests")
      requests = std::atol(argv[i + 1]);
    else if (arg == "--interval")
      interval = std::atoi(argv[i + 1]);
    else if (arg == "--sample-seconds")
      sampleSeconds = std::atoi(argv[i + 1]);
  }
  QCoreApplication app(argc, argv);
  if (!StartEchoEngine()) return 1;
  ReadEchoRepliesOnThisThread();
  TIcmpDllPing ping;
  ping.HostName = "127.0.0.1";
  long replies = 0;
  ping.SetOnPingReceived([&](TPingData*) { ++replies; });
  if (!ping.Start()) return 1;

  std::printf("%8s %10s %12s %10s %8s\n", "second", "sent", "heap_bytes", "rss_kb", "threads");
  QElapsedTimer clock;
  clock.start();
  long sent = 0, nextSample = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  auto sample = [&] {
    std::printf("%8lld %10ld %12zu %10ld %8d\n", static_cast<long long>(clock.elapsed() / 1000), sent,
                mallinfo2().uordblks, StatusFieldKb("VmRSS:"), ThreadCount());
    std::fflush(stdout);
  };
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Every request that is due now goes out, so a late tick never shortens the run.
    while (sent < requests && sent * interval <= clock.elapsed()) {
      ping.SendPing();
      ++sent;
    }
    if (clock.elapsed() >= nextSample * 1000) {
      sample();
      nextSample += sampleSeconds;
    }
    if (sent == requests) {
      // The last requests time out; then the tables must be as empty as at the start.
      QTimer::singleShot(static_cast<int>(TIcmpDllPing::EchoTimeout) + 1000, [&] {
        sample();
        QCoreApplication::quit();
      });
      return;
    }
    timer.start(static_cast<int>(std::max<qint64>(0, sent * interval - clock.elapsed())));
  });
  timer.start(0);
  app.exec();
  std::printf("replies %ld (a silent host gives none)\n", replies);
  IcmpShutdown();
  return 0;
}
