// Importing record files: requests already present are not added twice (an export of the history
// imports as nothing new), a malformed line names its line number and adds nothing of its file.
#include "HistoryFixture.h"
#include "history/HistoryExport.h"
#include "history/HistoryImport.h"
#include "history/HistoryOutages.h"
#include "history/HistoryStats.h"
#include "history/HistoryTime.h"
#include "history/ImportRuns.h"
#include "history/RecordCsv.h"
#include "history/RecordFileReader.h"

#include <QFile>

namespace {

// Each import opens the history file anew and closes it again, so nothing but the file itself
// carries over from one import to the next, and a later count reads what really reached it.
class HistoryImport : public THistoryFixture {
protected:
  // The content is written as bytes, without the text mode of QIODevice, so "\r\n", a NUL or
  // broken UTF-8 arrive in the file just as the test gave them. Leaving the function destroys the
  // QFile, which flushes and closes it, so the file is complete before its path is used.
  QString WriteFile(const QByteArray& content)
  {
    const QString path = FDir.filePath(QStringLiteral("in%1.csv").arg(++FFiles));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  // The mode om_Create lets the first import of a test start in an empty folder, while Range and
  // RequestCount open with om_Existing and so need an import before them. An EHistoryImportError
  // passes through to the test.
  THistoryImportResult Import(const QString& file)
  {
    THistoryDb db(DbPath(), THistoryDb::om_Create);
    return ImportCsv(db, file);
  }
  // Raised before each use, so the files of a test are in1.csv, in2.csv and so on, and a later one
  // does not overwrite an earlier one.
  int FFiles = 0;
};

// Lines as the recorder writes them: in the order settled, so a time-out after later replies.
const QByteArray Recorded =
    "sent_utc,host,request,status,rtt_ms\n"
    "2026-12-15T08:00:00.000Z,lab,0,reply,12\n"
    "2026-12-15T08:00:02.002Z,lab,2,reply,14\n"
    "2026-12-15T08:00:01.001Z,lab,1,timeout,\n"
    "2026-12-15T08:00:03.000Z,\"a,b\",0,reply,7\n"
    "2026-12-15T08:10:00.000Z,lab,0,reply,9\n";

// The file goes in twice, then the history's own export goes in as a third import. That export
// holds the lines in another order and lacks the host "a,b", so a request must be known again by
// its own values and not by its place in a file.
TEST_F(HistoryImport, AddsOnceAndExportReadsTheSame)
{
  const QString file = WriteFile(Recorded);
  THistoryImportResult first = Import(file);
  EXPECT_EQ(first.Added, 5);
  EXPECT_EQ(first.AlreadyPresent, 0);
  // This import has a connection of its own, so the five requests can only be recognised from what
  // the first one stored.
  THistoryImportResult second = Import(file);
  EXPECT_EQ(second.Added, 0);
  EXPECT_EQ(second.AlreadyPresent, 5);
  EXPECT_EQ(RequestCount(), 5);

  // "lab" restarted at 0: two runs, the first with its 1 s spacing.
  const THistoryRange lab = Range(QStringLiteral("lab"));
  // A fatal check, since the lines below index into the runs; the same goes for the samples.
  ASSERT_EQ(lab.Runs.size(), 2u);
  // Requests 0, 1 and 2 went out at 0, 1001 and 2002 ms, so both steps are 1001 ms and the
  // interval is not rounded to 1000.
  EXPECT_EQ(lab.Runs[0].IntervalMs, 1001u);
  ASSERT_EQ(lab.Samples.size(), 4u);
  // Request 1 stands after request 2 in the file but was sent before it, so in send order it is
  // the second sample, and its empty rtt field reads back as LostTimedOut.
  EXPECT_EQ(lab.Samples[1].Rtt, LostTimedOut);
  EXPECT_EQ(IsoUtcTextFromMs(lab.Samples[2].SentMs), QStringLiteral("2026-12-15T08:00:02.002Z"));

  // Its export in send order, imported again, adds nothing.
  QFile out(FDir.filePath(QStringLiteral("export.csv")));
  // The file must be closed before the import, which opens it by name: until then some of the
  // export could still be in this QFile's buffer.
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_TRUE(ExportCsv(lab, out));
  out.close();
  EXPECT_EQ(Import(out.fileName()).Added, 0);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  // The exact bytes are compared: the time-out has moved up to its place by send time, and "a,b"
  // is missing because the range was loaded for "lab" alone.
  EXPECT_EQ(out.readAll(), QByteArray("sent_utc,host,request,status,rtt_ms\n"
                                      "2026-12-15T08:00:00.000Z,lab,0,reply,12\n"
                                      "2026-12-15T08:00:01.001Z,lab,1,timeout,\n"
                                      "2026-12-15T08:00:02.002Z,lab,2,reply,14\n"
                                      "2026-12-15T08:10:00.000Z,lab,0,reply,9\n"));
  // The quoted comma belongs to the host's name and does not split the field.
  EXPECT_EQ(Range(QStringLiteral("a,b")).Samples.size(), 1u);
}

// The same file twice over in one import: each request once.
TEST_F(HistoryImport, RepeatsInOneFileCountOnce)
{
  // The header is cut from the second copy, which leaves ten records, five of them repeats. Here
  // the repeats meet requests of the same import, not ones stored by an earlier import.
  QByteArray doubled = Recorded;
  doubled += Recorded.mid(Recorded.indexOf('\n') + 1);
  EXPECT_EQ(Import(WriteFile(doubled)).Added, 5);
  EXPECT_EQ(RequestCount(), 5);
}

// Line ends of a Windows editor read the same.
TEST_F(HistoryImport, CrLfLineEnds)
{
  QByteArray crlf = Recorded;
  // The time-out line ends in an empty field, so the "\r" after its last comma must not be taken
  // for an rtt.
  crlf.replace("\n", "\r\n");
  EXPECT_EQ(Import(WriteFile(crlf)).Added, 5);
  // The same records with plain line ends add nothing, which shows that no "\r" was stored as part
  // of a value.
  EXPECT_EQ(Import(WriteFile(Recorded)).Added, 0);
}

TEST_F(HistoryImport, MalformedLineNamesItsNumberAndAddsNothing)
{
  struct TCase {
    const char* Name;
    QByteArray Line;  // put in as line 3, after one good line
  };
  // Some cases sit one past a limit: 2147483.648 ms is 2147483648 µs, one above INT32_MAX, and
  // 4294967296 is one above UINT32_MAX. The NUL case passes its length, 38, because a QByteArray
  // made from the plain literal would end at the NUL.
  const TCase cases[] = {
      {"bad time", "2026-12-15T08:00:0X.000Z,lab,1,reply,5"},
      {"local time", "2026-12-15T08:00:01.000,lab,1,reply,5"},
      {"four fields", "2026-12-15T08:00:01.000Z,lab,1,reply"},
      {"six fields", "2026-12-15T08:00:01.000Z,lab,1,reply,5,6"},
      {"bad number", "2026-12-15T08:00:01.000Z,lab,-1,reply,5"},
      {"bad status", "2026-12-15T08:00:01.000Z,lab,1,lost,"},
      {"reply without time", "2026-12-15T08:00:01.000Z,lab,1,reply,"},
      {"time-out with time", "2026-12-15T08:00:01.000Z,lab,1,timeout,5"},
      {"empty host", "2026-12-15T08:00:01.000Z,,1,reply,5"},
      {"open quote", "2026-12-15T08:00:01.000Z,\"lab,1,reply,5"},
      // Values beyond what the history keeps.
      {"rtt beyond 32-bit µs", "2026-12-15T08:00:01.000Z,lab,1,reply,2147483.648"},
      {"rtt of 7 digits", "2026-12-15T08:00:01.000Z,lab,1,reply,9999999"},
      {"request beyond 32 bits", "2026-12-15T08:00:01.000Z,lab,4294967296,reply,5"},
      {"NUL in the host", QByteArray("2026-12-15T08:00:01.000Z,l\0b,1,reply,5", 38)},
      {"host not UTF-8", "2026-12-15T08:00:01.000Z,l\xff\xfe,1,reply,5"},
      {"host too long", "2026-12-15T08:00:01.000Z," + QByteArray(MaxImportHostBytes + 1, 'h') + ",1,reply,5"},
      {"line too long", "2026-12-15T08:00:01.000Z,\"" + QByteArray(MaxRecordBytes, 'h') + "\",1,reply,5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = WriteFile("sent_utc,host,request,status,rtt_ms\n2026-12-15T08:00:00.000Z,lab,0,reply,5\n" +
                                   c.Line + "\n2026-12-15T08:00:02.000Z,lab,2,reply,5\n");
    try {
      Import(file);
      // Reached only when Import returns without throwing.
      ADD_FAILURE() << "imported";
    } catch (const EHistoryImportError& e) {
      EXPECT_TRUE(e.Message.contains(QStringLiteral(", line 3: "))) << qPrintable(e.Message);
      EXPECT_TRUE(e.Message.contains(file)) << qPrintable(e.Message);
    }
    // All cases share one history, so a row left by one would also make the cases after it fail.
    EXPECT_EQ(RequestCount(), 0);
  }
  try {
    Import(WriteFile("time,host\n"));
    ADD_FAILURE() << "imported";
  } catch (const EHistoryImportError& e) {
    EXPECT_TRUE(e.Message.contains(QStringLiteral(", line 1: "))) << qPrintable(e.Message);
  }
}

// The largest values the history keeps come back unchanged; sends too far apart for one run's
// interval make runs of their own instead of failing.
TEST_F(HistoryImport, ValuesAtTheLimitsReadBack)
{
  // Exactly at the limit, one byte shorter than the host that the malformed cases have refused.
  const QByteArray longHost(MaxImportHostBytes, 'h');
  EXPECT_EQ(Import(WriteFile("sent_utc,host,request,status,rtt_ms\n"
                             "2026-12-15T08:00:00.000Z,lab,4294967295,reply,2147483.647\n"
                             "2026-12-15T08:00:00.000Z," +
                             longHost +
                             ",0,reply,1\n"
                             // 2^32 ms after the first: no interval of one run spans that.
                             "1970-01-01T00:00:00.000Z,far,0,reply,1\n"
                             "1970-02-19T17:02:47.296Z,far,1,reply,2\n"))
                .Added,
            4);
  const THistoryRange lab = Range(QStringLiteral("lab"));
  ASSERT_EQ(lab.Samples.size(), 1u);
  // 2147483.647 ms is 2147483647 µs, the largest value of a signed 32-bit number.
  EXPECT_EQ(lab.Samples[0].Rtt, INT32_MAX);
  EXPECT_EQ(lab.Samples[0].Request, UINT32_MAX);
  EXPECT_EQ(Range(QString::fromLatin1(longHost)).Samples.size(), 1u);
  const THistoryRange far = Range(QStringLiteral("far"));
  ASSERT_EQ(far.Samples.size(), 2u);
  EXPECT_EQ(far.Samples[1].SentMs - far.Samples[0].SentMs, int64_t{1} << 32);
  EXPECT_EQ(far.Runs.size(), 2u);
}

// Runs told apart in one host's requests (sorted by send time, as the import hands them over).
TEST(ImportRuns, SplitRunsByTheirOwnNumbering)
{
  // Runs[i] is the run expected for Lines[i]. Runs are numbered from 0 in the order in which their
  // first requests appear.
  struct TCase {
    const char* Name;
    std::vector<std::pair<int64_t, uint32_t>> Lines;  // sent ms, number
    std::vector<uint32_t> Runs;
  };
  // With different spacings, run 0 sends every 1000 ms from 0 and run 1 every 300 ms from 1100. At
  // 2000 ms both send: number 2 fits run 0 (2 x 1000), and number 3 fits run 1 (1100 + 3 x 300).
  // In the gap case 1 to 4 takes 3000 ms, still 1000 ms a number, so the run goes on.
  const TCase cases[] = {
      {"one run", {{0, 0}, {1000, 1}, {2001, 2}, {3000, 3}}, {0, 0, 0, 0}},
      {"a restart", {{0, 0}, {1000, 1}, {5000, 0}, {6000, 1}}, {0, 0, 1, 1}},
      {"a gap in the numbers", {{0, 0}, {1000, 1}, {4000, 4}, {5000, 5}}, {0, 0, 0, 0}},
      {"two side by side, half an interval apart",
       {{0, 0}, {500, 0}, {1000, 1}, {1500, 1}, {2000, 2}, {2500, 2}, {3000, 3}},
       {0, 1, 0, 1, 0, 1, 0}},
      {"two side by side at different spacings",
       {{0, 0}, {1000, 1}, {1100, 0}, {1400, 1}, {1700, 2}, {2000, 2}, {2000, 3}, {2300, 4}, {3000, 3}},
       {0, 0, 1, 1, 1, 0, 1, 1, 0}},
      {"a later run past the first one's numbers",
       {{0, 0}, {1000, 1}, {2000, 2}, {900000, 0}, {901000, 1}, {902000, 2}, {903000, 3}},
       {0, 0, 0, 1, 1, 1, 1}},
      {"2^32 ms apart", {{0, 0}, {int64_t{1} << 32, 1}}, {0, 1}},
      {"a run of one request, then a later run", {{0, 0}, {600000, 0}, {601000, 1}, {602000, 2}}, {0, 1, 1, 1}},
      {"a second run's first request in the same ms as the first run's next",
       {{0, 0}, {1000, 0}, {1000, 1}, {2000, 1}, {2000, 2}},
       {0, 1, 0, 1, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TImportLine> lines;
    // The third value is the same for every line, so send time and number alone tell the runs
    // apart.
    for (const auto& [sent, number] : c.Lines) lines.push_back({sent, number, 1000});
    uint32_t count = 0;
    EXPECT_EQ(SplitRuns(lines, count), c.Runs);
    // SplitRuns sets count. As the runs are numbered without gaps, it is the highest number plus
    // one.
    EXPECT_EQ(count, *std::max_element(c.Runs.begin(), c.Runs.end()) + 1);
  }
}

// Two runs of one host side by side, each with an outage and its own jitter, exported and
// imported into another history: the same runs, outages and figures.
TEST_F(HistoryImport, RunsSideBySideSurviveARoundTrip)
{
  const int64_t start = 1765785600000;  // 2025-12-15T08:00:00Z
  // Kept apart so that each list becomes a run of its own.
  std::vector<std::pair<int64_t, int32_t>> first, second;
  for (int i = 0; i < 120; ++i) {
    // The first run loses 20 requests (30 to 49) and the second 25 (70 to 94). The losses differ
    // in time and length, so requests assigned to the wrong run would change the outages.
    const bool firstLost = i >= 30 && i < 50, secondLost = i >= 70 && i < 95;
    // The sends of this run stray by 0, 1 or 2 ms from the full second, while the second run keeps
    // exactly 400 ms behind it, so the import has to split interleaved lines whose spacing is not
    // quite even.
    first.push_back({start + i * 1000 + i % 3, firstLost ? LostTimedOut : 10000 + (i % 7) * 900});
    second.push_back({start + 400 + i * 1000, secondLost ? LostTimedOut : 20000 + (i % 5) * 2500});
  }
  WriteRun(QStringLiteral("lab"), start, first);
  WriteRun(QStringLiteral("lab"), start + 400, second);
  const THistoryRange before = Range(QStringLiteral("lab"));
  ASSERT_EQ(before.Runs.size(), 2u);

  QFile out(FDir.filePath(QStringLiteral("export.csv")));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_TRUE(ExportCsv(before, out));
  out.close();
  // The second history has to be an empty one: imported into the first, all 240 requests would
  // already be present.
  QTemporaryDir other;
  THistoryDb db(other.filePath(QStringLiteral("history.db")), THistoryDb::om_Create);
  EXPECT_EQ(ImportCsv(db, out.fileName()).Added, 240);
  const THistoryRange after = LoadRange(db, QStringLiteral("lab"), INT64_MIN, INT64_MAX);

  EXPECT_EQ(after.Runs.size(), 2u);
  const std::vector<THistoryOutage> outagesBefore = FindOutages(before), outagesAfter = FindOutages(after);
  ASSERT_EQ(outagesBefore.size(), 2u);
  ASSERT_EQ(outagesAfter.size(), 2u);
  // The outages are compared in pairs, so both lists must also come in the same order.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(outagesAfter[i].StartMs, outagesBefore[i].StartMs);
    EXPECT_EQ(outagesAfter[i].EndMs, outagesBefore[i].EndMs);
    EXPECT_EQ(outagesAfter[i].Lost, outagesBefore[i].Lost);
  }
  EXPECT_EQ(StatsLines(ComputeStats(after.Samples)), StatsLines(ComputeStats(before.Samples)));
}

}  // namespace
