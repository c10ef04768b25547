// The history's bytes per path round. Usage: elant-path-store-bench FILE [ROUNDS]
// Writes ROUNDS rounds (default 86400: a day at one a second) of an 8-hop path through the
// history writer into FILE (which must not exist): one router per hop but hop 4, balanced over
// two; round-trip times from 0.3 to 30 ms with a few percent of noise; hop 5 answering only now
// and then (a router limiting its answers), 1 % of the rounds losing the destination. Then gives
// the file's size per round after a WAL checkpoint, the packed hops' mean size, and the time to
// read the whole day back and make its hop table. No network is used.
#include "history/HistoryDb.h"
#include "history/HistoryPathQuery.h"
#include "history/HistoryWriter.h"
#include "settings/SqlStatement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <random>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  if (argc < 2 || QFileInfo::exists(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "usage: elant-path-store-bench NEW-FILE [ROUNDS]\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  const long rounds = argc > 2 ? std::atol(argv[2]) : 86400;
  const int64_t startMs = 1'781'510'400'000;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(0.95, 1.05);
  std::uniform_int_distribution<int> percent(0, 99);
  const double baseUs[] = {300, 1200, 4500, 8000, 9000, 15000, 22000, 30000};
  {
    THistoryWriter writer(path, 36500);
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    writer.AddPathRun({key, QStringLiteral("bench.host"), QStringLiteral("10.0.9.9"), 1000, 0, {}});
    for (long r = 0; r < rounds; ++r) {
      std::vector<TPathHopResult> hops;
      for (int h = 1; h <= 8; ++h) {
        const bool last = h == 8;
        const bool lost = (h == 5 && percent(random) < 60) || (last && percent(random) < 1);
        if (lost) {
          hops.push_back({TPathFate::pf_TimedOut, -1, {}});
          continue;
        }
        QString address = last ? QStringLiteral("10.0.9.9") : QStringLiteral("10.0.%1.1").arg(h);
        if (h == 4 && r % 2) address = QStringLiteral("10.0.4.2");
        hops.push_back({last ? TPathFate::pf_Reply : TPathFate::pf_TimeExceeded,
                        static_cast<int64_t>(baseUs[h - 1] * noise(random)), address});
      }
      writer.AddPathRound({key, startMs + r * 1000, std::move(hops)});
      if (r % 10000 == 9999) writer.Flush();
    }
    writer.Flush();
  }
  THistoryDb db(path, THistoryDb::om_Existing);
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  int64_t blobBytes = 0;
  {
    TSqlStatement sum(db.Handle(), "SELECT sum(length(hops)) FROM path_rounds");
    sum.Step();
    blobBytes = sum.Int(0);
  }
  QElapsedTimer timer;
  timer.start();
  const THistoryPathRange range = LoadPathRange(db, QStringLiteral("bench.host"), INT64_MIN, INT64_MAX);
  const TPathBooks books = BooksOfRounds(range.Rounds);
  const double readSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const auto fileBytes = QFileInfo(path).size();
  std::printf(
      "rounds=%ld\nfile_bytes=%lld\nbytes_per_round=%.1f\npacked_hops_bytes_per_round=%.1f\n"
      "read_and_table_seconds=%.3f\nhops=%d\n",
      rounds, static_cast<long long>(fileBytes), static_cast<double>(fileBytes) / static_cast<double>(rounds),
      static_cast<double>(blobBytes) / static_cast<double>(rounds), readSeconds, books.HopCount());
  return range.Rounds.size() == static_cast<size_t>(rounds) ? 0 : 1;
}
