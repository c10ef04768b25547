// Importing record files: requests already present are not added twice (an export of the history
// imports as nothing new), a malformed line names its line number and adds nothing of its file.
#include "HistoryFixture.h"
#include "history/HistoryExport.h"
#include "history/HistoryImport.h"
#include "history/HistoryTime.h"
#include "history/RecordCsv.h"

#include <QFile>

namespace {

class HistoryImport : public THistoryFixture {
protected:
  QString WriteFile(const QByteArray& content)
  {
    const QString path = FDir.filePath(QStringLiteral("in%1.csv").arg(++FFiles));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  THistoryImportResult Import(const QString& file)
  {
    THistoryDb db(DbPath(), THistoryDb::om_Create);
    return ImportCsv(db, file);
  }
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

TEST_F(HistoryImport, AddsOnceAndExportReadsTheSame)
{
  const QString file = WriteFile(Recorded);
  THistoryImportResult first = Import(file);
  EXPECT_EQ(first.Added, 5);
  EXPECT_EQ(first.AlreadyPresent, 0);
  THistoryImportResult second = Import(file);
  EXPECT_EQ(second.Added, 0);
  EXPECT_EQ(second.AlreadyPresent, 5);
  EXPECT_EQ(RequestCount(), 5);

  // "lab" restarted at 0: two runs, the first with its 1 s spacing.
  const THistoryRange lab = Range(QStringLiteral("lab"));
  ASSERT_EQ(lab.Runs.size(), 2u);
  EXPECT_EQ(lab.Runs[0].IntervalMs, 1001u);
  ASSERT_EQ(lab.Samples.size(), 4u);
  EXPECT_EQ(lab.Samples[1].Rtt, LostTimedOut);
  EXPECT_EQ(IsoUtcTextFromMs(lab.Samples[2].SentMs), QStringLiteral("2026-12-15T08:00:02.002Z"));

  // Its export in send order, imported again, adds nothing.
  QFile out(FDir.filePath(QStringLiteral("export.csv")));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_TRUE(ExportCsv(lab, out));
  out.close();
  EXPECT_EQ(Import(out.fileName()).Added, 0);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("sent_utc,host,request,status,rtt_ms\n"
                                      "2026-12-15T08:00:00.000Z,lab,0,reply,12\n"
                                      "2026-12-15T08:00:01.001Z,lab,1,timeout,\n"
                                      "2026-12-15T08:00:02.002Z,lab,2,reply,14\n"
                                      "2026-12-15T08:10:00.000Z,lab,0,reply,9\n"));
  EXPECT_EQ(Range(QStringLiteral("a,b")).Samples.size(), 1u);
}

// The same file twice over in one import: each request once.
TEST_F(HistoryImport, RepeatsInOneFileCountOnce)
{
  QByteArray doubled = Recorded;
  doubled += Recorded.mid(Recorded.indexOf('\n') + 1);
  EXPECT_EQ(Import(WriteFile(doubled)).Added, 5);
  EXPECT_EQ(RequestCount(), 5);
}

// Line ends of a Windows editor read the same.
TEST_F(HistoryImport, CrLfLineEnds)
{
  QByteArray crlf = Recorded;
  crlf.replace("\n", "\r\n");
  EXPECT_EQ(Import(WriteFile(crlf)).Added, 5);
  EXPECT_EQ(Import(WriteFile(Recorded)).Added, 0);
}

TEST_F(HistoryImport, MalformedLineNamesItsNumberAndAddsNothing)
{
  struct TCase {
    const char* Name;
    QByteArray Line;  // put in as line 3, after one good line
  };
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
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = WriteFile("sent_utc,host,request,status,rtt_ms\n2026-12-15T08:00:00.000Z,lab,0,reply,5\n" +
                                   c.Line + "\n2026-12-15T08:00:02.000Z,lab,2,reply,5\n");
    try {
      Import(file);
      ADD_FAILURE() << "imported";
    } catch (const EHistoryImportError& e) {
      EXPECT_TRUE(e.Message.contains(QStringLiteral(", line 3: "))) << qPrintable(e.Message);
      EXPECT_TRUE(e.Message.contains(file)) << qPrintable(e.Message);
    }
    EXPECT_EQ(RequestCount(), 0);
  }
  try {
    Import(WriteFile("time,host\n"));
    ADD_FAILURE() << "imported";
  } catch (const EHistoryImportError& e) {
    EXPECT_TRUE(e.Message.contains(QStringLiteral(", line 1: "))) << qPrintable(e.Message);
  }
}

}  // namespace
