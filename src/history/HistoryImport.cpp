#include "HistoryImport.h"

#include "HistoryDb.h"
#include "HistoryQuery.h"
#include "ImportRuns.h"
#include "RecordFileReader.h"
#include "settings/SqlStatement.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// The largest request number times interval a run may hold, so that its send times stay well
// within 64-bit arithmetic (started + number * interval + lag) in the queries.
constexpr int64_t MaxRunSpanMs = int64_t{1} << 62;

// Requests of a run compared with the history at a time.
constexpr size_t PresentCheckPart = size_t{1} << 20;

// The line of the file that holds the request, read again for a message (rare: only a value
// found out of range after the whole file was read needs it).
int64_t LineOf(const QString& file, const QByteArray& host, const TImportLine& wanted)
{
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return 0;
  TRecordFileReader reader(in, file);
  TRecordLine line;
  try {
    reader.ReadHeader();
    while (reader.Next(line))
      if (line.Host == host && line.Request == wanted.Request && line.SentMs == wanted.SentMs)
        return reader.LineNumber();
  } catch (const EHistoryImportError&) {
  }
  return 0;
}

// Sorts by send time, then number, and drops repeats of a request (same number, same ms).
// Returns how many were dropped.
int64_t SortAndDropRepeats(std::vector<TImportLine>& lines)
{
  std::stable_sort(lines.begin(), lines.end(), [](const TImportLine& a, const TImportLine& b) {
    return a.SentMs != b.SentMs ? a.SentMs < b.SentMs : a.Request < b.Request;
  });
  const auto end = std::unique(lines.begin(), lines.end(), [](const TImportLine& a, const TImportLine& b) {
    return a.SentMs == b.SentMs && a.Request == b.Request;
  });
  const auto dropped = static_cast<int64_t>(lines.end() - end);
  lines.erase(end, lines.end());
  lines.shrink_to_fit();
  return dropped;
}

}  // namespace

THistoryImportResult ImportCsv(THistoryDb& db, const QString& file)
{
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    throw EHistoryImportError{QStringLiteral("Cannot read %1: %2.").arg(file, in.errorString())};
  // The file is read a record at a time; only its requests are kept, 16 bytes each.
  TRecordFileReader reader(in, file);
  reader.ReadHeader();
  std::map<QByteArray, std::vector<TImportLine>> hosts;
  {
    TRecordLine line;
    std::vector<TImportLine>* lines = nullptr;
    QByteArray linesHost;
    while (reader.Next(line)) {
      if (!lines || line.Host != linesHost) {
        lines = &hosts[line.Host];
        linesHost = line.Host;
      }
      lines->push_back({line.SentMs, line.Request, line.Rtt});
    }
  }
  in.close();

  THistoryImportResult result;
  sqlite3* h = db.Handle();
  THistoryTransaction transaction(db);
  TSqlStatement insertRun(h,
                          "INSERT INTO runs(host, address, size, interval, started, minlag, maxlag)"
                          " VALUES(?1, '', 0, ?2, ?3, ?4, ?5)");
  TSqlStatement insertRow(h, "INSERT INTO requests(run, request, lag, rtt) VALUES(?1, ?2, ?3, ?4)");
  for (auto& [hostUtf8, hostLines] : hosts) {
    const QString host = QString::fromUtf8(hostUtf8);
    result.AlreadyPresent += SortAndDropRepeats(hostLines);
    uint32_t runCount = 0;
    std::vector<uint32_t> runOf = SplitRuns(hostLines, runCount);
    // The requests run by run (each still in send order), and where each run begins.
    std::vector<size_t> runStart(runCount + 1, 0);
    for (const uint32_t run : runOf) ++runStart[run + 1];
    for (uint32_t r = 0; r < runCount; ++r) runStart[r + 1] += runStart[r];
    std::vector<TImportLine> byRun(hostLines.size());
    {
      std::vector<size_t> next(runStart.begin(), runStart.end() - 1);
      for (size_t i = 0; i < hostLines.size(); ++i) byRun[next[runOf[i]]++] = hostLines[i];
    }
    std::vector<TImportLine>().swap(hostLines);
    std::vector<uint32_t>().swap(runOf);

    for (uint32_t r = 0; r < runCount; ++r) {
      const std::span<const TImportLine> run(byRun.data() + runStart[r], runStart[r + 1] - runStart[r]);
      // What the history holds of the host over the run's span, in send order, read a part at a
      // time so that a reimport of a large file holds no more than a part of it: a request of the
      // same number sent at the same ms is already present.
      size_t freshCount = 0;
      std::vector<bool> fresh(run.size(), false);
      for (size_t from = 0; from < run.size(); from += PresentCheckPart) {
        const size_t to = std::min(run.size(), from + PresentCheckPart);
        const THistoryRange present = LoadRange(db, host, run[from].SentMs, run[to - 1].SentMs + 1);
        size_t p = 0;
        for (size_t i = from; i < to; ++i) {
          const TImportLine& line = run[i];
          while (p < present.Samples.size() && present.Samples[p].SentMs < line.SentMs) ++p;
          bool found = false;
          for (size_t q = p; q < present.Samples.size() && present.Samples[q].SentMs == line.SentMs; ++q)
            found = found || present.Samples[q].Request == line.Request;
          if (found) {
            ++result.AlreadyPresent;
          } else {
            fresh[i] = true;
            ++freshCount;
          }
        }
      }
      if (freshCount == 0) continue;
      const uint32_t interval = TypicalInterval(run);
      const TImportLine& first = run.front();
      if (static_cast<int64_t>(first.Request) * interval >= MaxRunSpanMs ||
          static_cast<int64_t>(run.back().Request) * interval >= MaxRunSpanMs)
        throw EHistoryImportError{
            QStringLiteral("%1, line %2: request %3 at %4 ms a request lies beyond the times the history keeps.")
                .arg(file)
                .arg(LineOf(file, hostUtf8, first))
                .arg(first.Request)
                .arg(interval)};
      const int64_t started = first.SentMs - static_cast<int64_t>(first.Request) * interval;
      const auto lagOf = [&](const TImportLine& line) {
        return line.SentMs - started - static_cast<int64_t>(line.Request) * interval;
      };
      int64_t minLag = INT64_MAX, maxLag = INT64_MIN;
      for (size_t i = 0; i < run.size(); ++i) {
        if (!fresh[i]) continue;
        minLag = std::min(minLag, lagOf(run[i]));
        maxLag = std::max(maxLag, lagOf(run[i]));
      }
      insertRun.Reset();
      insertRun.BindText(1, hostUtf8).Bind(2, interval).Bind(3, started).Bind(4, minLag).Bind(5, maxLag);
      insertRun.Run();
      const int64_t id = sqlite3_last_insert_rowid(h);
      for (size_t i = 0; i < run.size(); ++i) {
        if (!fresh[i]) continue;
        insertRow.Reset();
        insertRow.Bind(1, id).Bind(2, run[i].Request).Bind(3, lagOf(run[i])).Bind(4, run[i].Rtt);
        insertRow.Run();
        ++result.Added;
      }
    }
  }
  transaction.Commit();
  return result;
}
