// The history's figures at scale (run history_bench.sh):
//   elant-history-bench fill DB COUNT [INTERVAL-MS]
//                                       writes COUNT requests of one host through the history
//                                       writer (a run at INTERVAL-MS, 1000 by default, ending
//                                       now: RTTs of 8..60 ms with jitter, 1 % lost, an outage of
//                                       30 requests every 10 000), then prints the file's bytes
//                                       per request after a checkpoint
//   elant-history-bench draw DB HOST [DAYS]
//                                       reads the host's last DAYS (1 by default) of history and
//                                       works out what the history window shows of it: outages,
//                                       figures and the graph (1200 x 300); prints each one's time
#include "app/HistoryFormGraph.h"
#include "history/HistoryColumns.h"
#include "history/HistoryDb.h"
#include "history/HistoryOutages.h"
#include "history/HistoryStats.h"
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

int Draw(const QString& path, const QString& host, int days)
{
  auto start = std::chrono::steady_clock::now();
  THistoryDb db(path, THistoryDb::om_Existing);
  const int64_t now = NowUnixMs() + 1;
  const THistoryRange range = LoadRange(db, host, now - days * 86400L * 1000, now);
  const double loaded = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  const size_t outages = FindOutages(range).size();
  const double outagesFound = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  const THistoryStats stats = ComputeStats(range.Samples);
  const double figured = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  const QImage image = RenderHistoryGraph(range.Samples, range.SinceMs, range.UntilMs, QSize(1200, 300));
  const double drawn = SecondsSince(start);
  std::printf(
      "days=%d\nrequests=%zu\nload_seconds=%.3f\noutages=%zu\noutages_seconds=%.3f\n"
      "figures_seconds=%.3f\ndraw_seconds=%.3f\n",
      days, range.Samples.size(), loaded, outages, outagesFound, figured, drawn);
  return image.isNull() || stats.Requests != static_cast<int64_t>(range.Samples.size()) ? 1 : 0;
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
  if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("draw"))
    return Draw(args[2], args[3], args.size() == 5 ? args[4].toInt() : 1);
  std::fprintf(stderr, "usage: elant-history-bench fill DB COUNT [INTERVAL-MS] | draw DB HOST [DAYS]\n");
  return 2;
}
