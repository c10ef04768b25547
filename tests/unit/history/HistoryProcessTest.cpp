// The history file shared by processes: a writer killed with SIGKILL loses nothing it reported
// written, and two writers at once lose nothing at all.
#include "HistoryFixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

class HistoryProcesses : public THistoryFixture {
protected:
  // Starts a child writing count requests of host, pausing pauseUs after each.
  std::unique_ptr<QProcess> StartChild(const QString& host, int count, int pauseUs)
  {
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QStringLiteral(HISTORY_WRITER_CHILD),
                 {DbPath(), host, QString::number(count), QString::number(pauseUs)});
    EXPECT_TRUE(child->waitForStarted(30000));
    return child;
  }
};

TEST_F(HistoryProcesses, KillNineKeepsWhatWasReportedWritten)
{
  // 100 000 requests at 20 µs apiece take seconds: the kill comes long before the end.
  auto child = StartChild(QStringLiteral("killed"), 100000, 20);
  QByteArray output;
  uint64_t reported = 0;
  static const QRegularExpression flushed(QStringLiteral("flushed (\\d+)\\n"));
  // Wait for three committed batches, then kill without warning.
  for (int batches = 0; batches < 3;) {
    ASSERT_TRUE(child->waitForReadyRead(60000)) << "the child wrote nothing";
    output += child->readAllStandardOutput();
    batches = static_cast<int>(output.count("flushed"));
  }
  child->kill();
  ASSERT_TRUE(child->waitForFinished(30000));
  output += child->readAllStandardOutput();
  for (const QRegularExpressionMatch& m : flushed.globalMatch(QString::fromUtf8(output)))
    reported = std::max<uint64_t>(reported, m.captured(1).toULongLong());
  ASSERT_FALSE(output.contains("done")) << "the child finished before the kill";
  ASSERT_GT(reported, 0u);

  const int64_t stored = RequestCount();
  EXPECT_GE(stored, static_cast<int64_t>(reported));
  EXPECT_LT(stored, 100000);
  // The rows kept are the first ones, without gaps, and the file is whole.
  EXPECT_EQ(Count("SELECT max(request) + 1 FROM requests"), stored);
  THistoryDb db(DbPath(), THistoryDb::om_Existing);
  TSqlStatement check(db.Handle(), "PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Blob(0), QByteArray("ok"));
}

// The WAL removed while a program writes, then kill -9: what the WAL held is copied into the file
// before the next batch, so the file keeps its tables and every batch reported written.
TEST_F(HistoryProcesses, WalRemovedThenKillNineKeepsEverything)
{
  auto child = StartChild(QStringLiteral("walless"), 100000, 20);
  QByteArray output;
  const auto waitForBatches = [&](qsizetype count) {
    while (output.count("flushed") < count) {
      if (!child->waitForReadyRead(60000)) return false;
      output += child->readAllStandardOutput();
    }
    return true;
  };
  ASSERT_TRUE(waitForBatches(1)) << "the child wrote nothing";
  ASSERT_TRUE(QFile::remove(DbPath() + QStringLiteral("-wal")));
  // Two more batches: the second one began after the removal was seen.
  ASSERT_TRUE(waitForBatches(output.count("flushed") + 2));
  child->kill();
  ASSERT_TRUE(child->waitForFinished(30000));
  output += child->readAllStandardOutput();
  ASSERT_FALSE(output.contains("done")) << "the child finished before the kill";
  uint64_t reported = 0;
  static const QRegularExpression flushed(QStringLiteral("flushed (\\d+)\\n"));
  for (const QRegularExpressionMatch& m : flushed.globalMatch(QString::fromUtf8(output)))
    reported = std::max<uint64_t>(reported, m.captured(1).toULongLong());

  const int64_t stored = RequestCount();
  EXPECT_GE(stored, static_cast<int64_t>(reported));
  EXPECT_EQ(Count("SELECT max(request) + 1 FROM requests"), stored);
  THistoryDb db(DbPath(), THistoryDb::om_Existing);
  TSqlStatement check(db.Handle(), "PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Blob(0), QByteArray("ok"));
}

TEST_F(HistoryProcesses, TwoWritersAtOnceLoseNothing)
{
  constexpr int Requests = 20000;
  auto first = StartChild(QStringLiteral("one"), Requests, 5);
  auto second = StartChild(QStringLiteral("two"), Requests, 5);
  for (QProcess* child : {first.get(), second.get()}) {
    ASSERT_TRUE(child->waitForFinished(240000));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0);
  }
  EXPECT_EQ(Range(QStringLiteral("one")).Samples.size(), static_cast<size_t>(Requests));
  EXPECT_EQ(Range(QStringLiteral("two")).Samples.size(), static_cast<size_t>(Requests));
  EXPECT_EQ(Count("SELECT count(*) FROM runs"), 2);
}

}  // namespace
