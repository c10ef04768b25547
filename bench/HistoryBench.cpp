// The history's figures at scale (run history_bench.sh):
//   elant-history-bench fill DB COUNT [INTERVAL-MS]
//                                       writes COUNT requests of one host through the history
//                                       writer (a run at INTERVAL-MS, 1000 by default, ending
//                                       now: RTTs of 8..60 ms with jitter, 1 % lost, an outage of
//                                       30 requests every 10 000), then prints the file's bytes
//                                       per request after a checkpoint
//   elant-history-bench draw DB HOST    draws the host's last day of history as the history
//                                       window does (1200 x 300), and prints the time taken
#include "app/HistoryFormGraph.h"
#include "history/HistoryColumns.h"
#include "history/HistoryDb.h"
#include "history/HistoryTime.h"
#include "history/HistoryWriter.h"
#include "settings/SqlStatement.h"

#include <QApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Fill(const QString& path, long count, long intervalMs)
{
  const auto start = std::chrono::steady_clock::now();
  {
    THistoryWriter writer(path, 36500);
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    // The run ends now, so the last day of it is the day before now.
    const int64_t first = NowUnixMs() - count * intervalMs;
    writer.AddRun(
        {key, QStringLiteral("bench.host"), QStringLiteral("127.0.0.1"), 64, static_cast<uint32_t>(intervalMs), first});
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> rtt(8000, 60000), lag(0, 3), loss(0, 99);
    for (long i = 0; i < count; ++i) {
      const bool lost = i % 10000 < 30 || loss(random) == 0;
      writer.Add({key, static_cast<uint32_t>(i), first + i * intervalMs + lag(random),
                  lost ? LostTimedOut : rtt(random) / 1000 * 1000});
      if (i % 100000 == 0) writer.Flush();  // the queue of a live run never holds more than a second
    }
    writer.Flush();
  }
  const double written = SecondsSince(start);
  THistoryDb db(path, THistoryDb::om_Existing);
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  TSqlStatement rows(db.Handle(), "SELECT count(*) FROM requests");
  rows.Step();
  const double bytes = static_cast<double>(QFileInfo(path).size());
  std::printf("requests=%lld\nfile_bytes=%.0f\nbytes_per_request=%.2f\nwrite_seconds=%.2f\n",
              static_cast<long long>(rows.Int(0)), bytes, bytes / static_cast<double>(rows.Int(0)), written);
  return 0;
}

int Draw(const QString& path, const QString& host)
{
  const auto start = std::chrono::steady_clock::now();
  THistoryDb db(path, THistoryDb::om_Existing);
  const int64_t now = NowUnixMs() + 1;
  const THistoryRange range = LoadRange(db, host, now - 86400 * 1000, now);
  const double loaded = SecondsSince(start);
  const auto drawStart = std::chrono::steady_clock::now();
  const QImage image = RenderHistoryGraph(range.Samples, range.SinceMs, range.UntilMs, QSize(1200, 300));
  const double drawn = SecondsSince(drawStart);
  std::printf("day_requests=%zu\nday_load_seconds=%.3f\nday_draw_seconds=%.3f\n", range.Samples.size(), loaded, drawn);
  return image.isNull() ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);  // fonts for the graph's labels
  const QStringList args = app.arguments();
  if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("fill")) {
    const long intervalMs = args.size() == 5 ? args[4].toLong() : 1000;
    if (intervalMs > 0) return Fill(args[2], args[3].toLong(), intervalMs);
  }
  if (args.size() == 4 && args[1] == QLatin1String("draw")) return Draw(args[2], args[3]);
  std::fprintf(stderr, "usage: elant-history-bench fill DB COUNT [INTERVAL-MS] | draw DB HOST\n");
  return 2;
}
