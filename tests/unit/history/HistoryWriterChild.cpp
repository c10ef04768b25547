// Writes history as a running copy of the program does, for tests that need a second process:
//   history-writer-child DB HOST COUNT PAUSE_US
// queues COUNT requests of one run of HOST through a history writer, pausing PAUSE_US µs after
// each, prints "flushed N" after every batch the writer commits, and ends when all are written.
#include "history/HistoryTime.h"
#include "history/HistoryWriter.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[])
{
  if (argc != 5) {
    std::fprintf(stderr, "usage: history-writer-child DB HOST COUNT PAUSE_US\n");
    return 2;
  }
  const QString db = QString::fromLocal8Bit(argv[1]);
  const QString host = QString::fromLocal8Bit(argv[2]);
  const long count = std::atol(argv[3]);
  const long pauseUs = std::atol(argv[4]);
  THistoryWriter writer(db, 30);
  writer.OnFlushed = [](uint64_t flushed) {
    std::printf("flushed %llu\n", static_cast<unsigned long long>(flushed));
    std::fflush(stdout);
  };
  writer.OnFailed = [](const QString& message) {
    std::fprintf(stderr, "failed: %s\n", qPrintable(message));
    std::_Exit(3);
  };
  writer.OnNotice = [](const QString& message) {
    std::printf("notice %s\n", qPrintable(message));
    std::fflush(stdout);
  };
  writer.Start();
  const uint64_t key = writer.NewRunKey();
  const int64_t start = NowUnixMs();
  writer.AddRun({key, host, QStringLiteral("127.0.0.1"), 64, 10, start});
  for (long i = 0; i < count; ++i) {
    writer.Add({key, static_cast<uint32_t>(i), start + i * 10, static_cast<int32_t>(1000 + i % 500)});
    if (pauseUs > 0) usleep(static_cast<useconds_t>(pauseUs));
  }
  writer.Flush();
  std::printf("done\n");
  return writer.Failed() ? 3 : 0;
}
