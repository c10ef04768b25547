#include "HistoryImport.h"

#include "HistoryDb.h"
#include "HistoryQuery.h"
#include "HistoryWriter.h"
#include "RecordCsv.h"
#include "settings/SqlStatement.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>
#include <vector>

namespace {

struct TLine {
  int64_t SentMs;
  uint32_t Request;
  int32_t Rtt;  // µs, or LostTimedOut
  int64_t LineNumber;
};

// Reads CSV records one at a time: fields split at commas, quoted fields with doubled quotes
// (and line ends) inside. Line numbers count physical lines, so a message names the line where
// the record begins.
class TCsvReader {
public:
  explicit TCsvReader(const QString& text) : FText(text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  int64_t LineNumber() const { return FLine; }
  // The next record's fields; false for a malformed quote (the reason in error).
  bool Next(QStringList& fields, QString& error)
  {
    fields.clear();
    FLine = FNextLine;
    // Most lines hold no quote: split them at once.
    const qsizetype end = FText.indexOf(u'\n', FPos);
    const qsizetype lineEnd = end < 0 ? FText.size() : end;
    if (QStringView(FText).mid(FPos, lineEnd - FPos).indexOf(u'"') < 0) {
      qsizetype stop = lineEnd;
      if (stop > FPos && FText[stop - 1] == u'\r') --stop;
      for (const QStringView part : QStringView(FText).mid(FPos, stop - FPos).split(u',')) fields << part.toString();
      FPos = end < 0 ? FText.size() : end + 1;
      ++FNextLine;
      return true;
    }
    QString field;
    bool quoted = false, wasQuoted = false;
    while (FPos < FText.size()) {
      const QChar c = FText[FPos++];
      if (quoted) {
        if (c == u'"') {
          if (FPos < FText.size() && FText[FPos] == u'"') {
            field += u'"';
            ++FPos;
          } else {
            quoted = false;
          }
        } else {
          if (c == u'\n') ++FNextLine;
          field += c;
        }
        continue;
      }
      if (c == u'"') {
        if (!field.isEmpty() || wasQuoted) {
          error = QStringLiteral("a quote inside an unquoted field");
          return false;
        }
        quoted = wasQuoted = true;
      } else if (c == u',') {
        fields << field;
        field.clear();
        wasQuoted = false;
      } else if (c == u'\n' || c == u'\r') {
        if (c == u'\r' && FPos < FText.size() && FText[FPos] == u'\n') ++FPos;
        ++FNextLine;
        fields << field;
        return true;
      } else {
        if (wasQuoted) {
          error = QStringLiteral("text after a closing quote");
          return false;
        }
        field += c;
      }
    }
    if (quoted) {
      error = QStringLiteral("a quoted field is not closed");
      return false;
    }
    fields << field;
    return true;
  }

private:
  const QString& FText;
  qsizetype FPos = 0;
  int64_t FLine = 1;
  int64_t FNextLine = 1;
};

// Two to four digits at text[at..at+width) as a number; -1 when one is not a digit.
int Digits(const QString& text, int at, int width)
{
  int value = 0;
  for (int i = at; i < at + width; ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

bool ParseSent(const QString& text, int64_t& ms)
{
  // Exactly as the recorder writes it: 2026-12-15T08:33:24.123Z. Read by hand, as an import
  // reads one per request.
  if (text.size() != 24 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
      text[16] != u':' || text[19] != u'.' || text[23] != u'Z')
    return false;
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  const int milli = Digits(text, 20, 3);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || milli < 0 || !QDate::isValid(year, month, day))
    return false;
  constexpr int64_t UnixEpochJulianDay = 2440588;
  const int64_t days = QDate(year, month, day).toJulianDay() - UnixEpochJulianDay;
  ms = ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + milli;
  return true;
}

bool ParseRtt(const QString& text, int32_t& rttUs)
{
  // Whole ms, or ms with up to three decimals (an export of µs times).
  const qsizetype point = text.indexOf(u'.');
  const qsizetype whole = point < 0 ? text.size() : point;
  const qsizetype decimals = point < 0 ? 0 : text.size() - point - 1;
  if (whole < 1 || whole > 7 || (point >= 0 && (decimals < 1 || decimals > 3))) return false;
  const int ms = Digits(text, 0, static_cast<int>(whole));
  const int fraction = decimals > 0 ? Digits(text, static_cast<int>(point + 1), static_cast<int>(decimals)) : 0;
  if (ms < 0 || fraction < 0) return false;
  rttUs = ms * 1000 + fraction * (decimals == 1 ? 100 : decimals == 2 ? 10 : 1);
  return true;
}

[[noreturn]] void FailLine(const QString& file, int64_t line, const QString& reason)
{
  throw EHistoryImportError{QStringLiteral("%1, line %2: %3.").arg(file).arg(line).arg(reason)};
}

// The typical spacing of a run's sends in ms: the median of the gaps per request number, at least 1.
uint32_t TypicalInterval(const std::vector<TLine>& run)
{
  std::vector<double> gaps;
  for (size_t i = 1; i < run.size(); ++i)
    gaps.push_back(static_cast<double>(run[i].SentMs - run[i - 1].SentMs) / (run[i].Request - run[i - 1].Request));
  if (gaps.empty()) return 1000;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
  const double median = gaps[gaps.size() / 2];
  return median < 1 ? 1 : static_cast<uint32_t>(std::llround(median));
}

struct TKeyHash {
  size_t operator()(const std::pair<uint32_t, int64_t>& key) const
  {
    return std::hash<int64_t>()(key.second * 1000003 + key.first);
  }
};

}  // namespace

THistoryImportResult ImportCsv(THistoryDb& db, const QString& file)
{
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    throw EHistoryImportError{QStringLiteral("Cannot read %1: %2.").arg(file, in.errorString())};
  const QString text = QString::fromUtf8(in.readAll());
  TCsvReader reader(text);
  QStringList fields;
  QString error;
  if (reader.AtEnd() || !reader.Next(fields, error) || fields.join(u',') != QLatin1String(RecordHeader))
    FailLine(file, 1, QStringLiteral("the header must be \"%1\"").arg(QLatin1String(RecordHeader)));

  // Each host's lines, in the order of the file.
  std::map<QString, std::vector<TLine>> hosts;
  while (!reader.AtEnd()) {
    if (!reader.Next(fields, error)) FailLine(file, reader.LineNumber(), error);
    if (fields.size() == 1 && fields[0].isEmpty() && reader.AtEnd()) break;  // the last line's end
    const int64_t line = reader.LineNumber();
    if (fields.size() != 5) FailLine(file, line, QStringLiteral("%1 fields instead of 5").arg(fields.size()));
    TLine parsed{0, 0, 0, line};
    if (!ParseSent(fields[0], parsed.SentMs))
      FailLine(file, line, QStringLiteral("\"%1\" is not a UTC time such as 2026-12-15T08:33:24.123Z").arg(fields[0]));
    if (fields[1].isEmpty()) FailLine(file, line, QStringLiteral("the host is empty"));
    bool ok = false;
    parsed.Request = fields[2].toUInt(&ok);
    if (!ok || fields[2].startsWith(u'+'))
      FailLine(file, line, QStringLiteral("\"%1\" is not a request number").arg(fields[2]));
    if (fields[3] == QLatin1String("reply")) {
      if (!ParseRtt(fields[4], parsed.Rtt))
        FailLine(file, line, QStringLiteral("\"%1\" is not a round-trip time in ms").arg(fields[4]));
    } else if (fields[3] == QLatin1String("timeout")) {
      if (!fields[4].isEmpty()) FailLine(file, line, QStringLiteral("a time-out has no round-trip time"));
      parsed.Rtt = LostTimedOut;
    } else {
      FailLine(file, line, QStringLiteral("the status \"%1\" is neither reply nor timeout").arg(fields[3]));
    }
    hosts[fields[1]].push_back(parsed);
  }

  THistoryImportResult result;
  sqlite3* h = db.Handle();
  THistoryTransaction transaction(db);
  TSqlStatement insertRun(h,
                          "INSERT INTO runs(host, address, size, interval, started, minlag, maxlag)"
                          " VALUES(?1, '', 0, ?2, ?3, ?4, ?5)");
  TSqlStatement insertRow(h, "INSERT INTO requests(run, request, lag, rtt) VALUES(?1, ?2, ?3, ?4)");
  for (auto& [host, lines] : hosts) {
    const QByteArray hostUtf8 = host.toUtf8();
    std::stable_sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
      return a.SentMs != b.SentMs ? a.SentMs < b.SentMs : a.Request < b.Request;
    });
    // Runs: a number that does not grow begins the next one.
    std::vector<std::vector<TLine>> runs;
    for (const TLine& line : lines) {
      if (runs.empty() || line.Request <= runs.back().back().Request) {
        // The same request twice in the file (same number, same millisecond) is one request.
        if (!runs.empty() && line.Request == runs.back().back().Request && line.SentMs == runs.back().back().SentMs) {
          ++result.AlreadyPresent;
          continue;
        }
        runs.emplace_back();
      }
      runs.back().push_back(line);
    }
    for (const std::vector<TLine>& run : runs) {
      // What the history holds of the host over the run's span, as (number, send time).
      std::unordered_set<std::pair<uint32_t, int64_t>, TKeyHash> present;
      for (const THistorySample& sample : LoadRange(db, host, run.front().SentMs, run.back().SentMs + 1).Samples)
        present.insert({sample.Request, sample.SentMs});
      std::vector<TLine> fresh;
      for (const TLine& line : run) {
        if (present.contains({line.Request, line.SentMs}))
          ++result.AlreadyPresent;
        else
          fresh.push_back(line);
      }
      if (fresh.empty()) continue;
      const uint32_t interval = TypicalInterval(run);
      const int64_t started = run.front().SentMs - static_cast<int64_t>(run.front().Request) * interval;
      int64_t minLag = INT64_MAX, maxLag = INT64_MIN;
      for (const TLine& line : fresh) {
        const int64_t lag = line.SentMs - started - static_cast<int64_t>(line.Request) * interval;
        minLag = std::min(minLag, lag);
        maxLag = std::max(maxLag, lag);
      }
      insertRun.Reset();
      insertRun.BindText(1, hostUtf8).Bind(2, interval).Bind(3, started).Bind(4, minLag).Bind(5, maxLag);
      insertRun.Run();
      const int64_t id = sqlite3_last_insert_rowid(h);
      for (const TLine& line : fresh) {
        insertRow.Reset();
        insertRow.Bind(1, id)
            .Bind(2, line.Request)
            .Bind(3, line.SentMs - started - static_cast<int64_t>(line.Request) * interval);
        insertRow.Bind(4, line.Rtt);
        insertRow.Run();
        ++result.Added;
      }
    }
  }
  transaction.Commit();
  return result;
}
