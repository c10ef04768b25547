#include "report/RequestRecorder.h"

#include "monitor/Monitor.h"
#include "report/RunReport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList ReadLines(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  QStringList lines = text.split(u'\n');
  EXPECT_EQ(lines.takeLast(), "") << "the file does not end with a whole line";
  return lines;
}

TDateTime Utc(const char* text)
{
  return DateTimeFromQt(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs));
}

class RequestRecorderTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    Path = Dir.filePath("record.csv");
    Recorder.MonotonicMs = [this] { return Clock; };
    Recorder.OnFailed = [this](const QString& message) { Failures << message; };
  }
  void Open(const QString& path)
  {
    QString error;
    ASSERT_TRUE(Recorder.Open(path, error)) << error.toStdString();
  }
  void Advance(int64_t ms)
  {
    Clock += ms;
    Recorder.WriteDueTimeouts();
  }

  QTemporaryDir Dir;
  QString Path;
  int64_t Clock = 1000000;
  TRequestRecorder Recorder;
  QStringList Failures;
};

TEST_F(RequestRecorderTest, OneLinePerRequestAsItsFateBecomesFinal)
{
  Open(Path);
  Recorder.RunStarted(QStringLiteral("127.0.0.1"));
  Recorder.RequestSent(0, Utc("2026-12-15T08:33:24.123Z"));
  Advance(1000);
  Recorder.RequestSent(1, Utc("2026-12-15T08:33:25.123Z"));
  Recorder.ReplyReceived(1, 17);  // out of order: written first
  Recorder.ReplyReceived(1, 17);  // a repeat is not written again
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "2026-12-15T08:33:25.123Z,127.0.0.1,1,reply,17"}));

  Advance(9400);  // request 0 is 10.4 s old: the echo time-out has passed, but not the grace after it
  EXPECT_EQ(ReadLines(Path).size(), 2);
  Advance(200);
  EXPECT_EQ(ReadLines(Path).last(), "2026-12-15T08:33:24.123Z,127.0.0.1,0,timeout,");

  Recorder.ReplyReceived(0, 9990);  // late, after its time-out line
  EXPECT_EQ(ReadLines(Path).size(), 3);
  EXPECT_EQ(Recorder.InFlight(), 0u);
  EXPECT_TRUE(Failures.isEmpty());
}

// A pinger without a network: each request only makes its record; the test settles them.
class TScriptedPing : public TPing {
public:
  bool Start() override
  {
    SetActive(true);
    return true;
  }
  void Stop() override { SetActive(false); }
  bool SendPing() override
  {
    AddPingData();
    ++FNextPingID;
    return true;
  }
  void Reply(uint32_t id, int32_t rtt) { RecordReply(id, rtt); }
  void TimeOut(uint32_t id) { RecordFailure(id, 11010); }
};

TEST_F(RequestRecorderTest, ARequestTheMonitorSettlesWithoutAReplyIsWrittenAtOnce)
{
  // A run that ends right after its monitor settled a time-out must have its line: the recorder
  // does not wait for a deadline of its own.
  TScriptedPing* ping = nullptr;
  TMonitor monitor([&ping] {
    auto made = std::make_unique<TScriptedPing>();
    ping = made.get();
    return made;
  });
  TRunReport report;
  report.Recorder.MonotonicMs = [this] { return Clock; };
  QString error;
  ASSERT_TRUE(report.Recorder.Open(Path, error)) << error.toStdString();
  report.Watch(monitor);
  ASSERT_TRUE(monitor.Start(QStringLiteral("h"), 64, 3600000, error)) << error.toStdString();
  ping->TimeOut(0);
  const QStringList lines = ReadLines(Path);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",h,0,timeout,"))) << lines[1].toStdString();
  EXPECT_EQ(report.Recorder.InFlight(), 0u);
  monitor.Stop();
}

TEST_F(RequestRecorderTest, AppendsToAnExistingFileWithoutASecondHeader)
{
  {
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sent_utc,host,request,status,rtt_ms\nearlier line\n");
  }
  Open(Path);
  Recorder.RunStarted(QStringLiteral("h"));
  Recorder.RequestSent(7, Utc("2026-01-02T03:04:05.006Z"));
  Recorder.ReplyReceived(7, 0);
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "earlier line", "2026-01-02T03:04:05.006Z,h,7,reply,0"}));
}

TEST_F(RequestRecorderTest, RepliesOfAnEarlierRunDoNotMatchTheNewRunsRequests)
{
  Open(Path);
  Recorder.RunStarted(QStringLiteral("first"));
  Recorder.RequestSent(0, Utc("2026-01-01T00:00:00.000Z"));
  Recorder.RunStarted(QStringLiteral("second"));
  Recorder.RequestSent(0, Utc("2026-01-01T00:00:01.000Z"));
  Recorder.ReplyReceived(0, 5);
  Advance(11000);
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "2026-01-01T00:00:01.000Z,second,0,reply,5",
                                          "2026-01-01T00:00:00.000Z,first,0,timeout,"}));
}

TEST_F(RequestRecorderTest, MemoryHoldsOnlyTheRequestsInFlight)
{
  Open(Path);
  Recorder.RunStarted(QStringLiteral("silent"));
  size_t most = 0;
  // 200 s of a silent host at 50 ms.
  for (uint32_t i = 0; i < 4000; ++i) {
    Recorder.RequestSent(i, Utc("2026-01-01T00:00:00.000Z"));
    Advance(50);
    most = std::max(most, Recorder.InFlight());
  }
  EXPECT_LE(most, 211u);  // 10.5 s of requests
  EXPECT_EQ(ReadLines(Path).size(), 1 + 4000 - Recorder.InFlight());
}

struct TCsvCase {
  const char* Name;
  const char* Field;
  const char* Written;
};

class CsvField_ : public testing::TestWithParam<TCsvCase> {};

TEST_P(CsvField_, QuotesOnlyWhereNeeded)
{
  EXPECT_EQ(CsvField(QString::fromUtf8(GetParam().Field)), QString::fromUtf8(GetParam().Written));
}

INSTANTIATE_TEST_SUITE_P(Table, CsvField_,
                         testing::Values(TCsvCase{"Plain", "example.org", "example.org"}, TCsvCase{"Empty", "", ""},
                                         TCsvCase{"Blank", "a b", "a b"}, TCsvCase{"Comma", "a,b", "\"a,b\""},
                                         TCsvCase{"Quote", "a\"b", "\"a\"\"b\""},
                                         TCsvCase{"LineFeed", "a\nb", "\"a\nb\""},
                                         TCsvCase{"CarriageReturn", "a\rb", "\"a\rb\""},
                                         TCsvCase{"NonAscii", "bücher.example", "bücher.example"}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(IsoUtcText, MillisecondsAndZ)
{
  EXPECT_EQ(IsoUtcText(Utc("2026-12-15T08:33:24.123Z")), "2026-12-15T08:33:24.123Z");
  EXPECT_EQ(IsoUtcText(Utc("1999-12-31T23:59:59.999Z")), "1999-12-31T23:59:59.999Z");
}

TEST_F(RequestRecorderTest, AFileThatCannotBeOpenedIsNamedWithTheReason)
{
  QString error;
  const QString missing = Dir.filePath("no/such/folder/record.csv");
  EXPECT_FALSE(Recorder.Open(missing, error));
  EXPECT_EQ(error.toStdString(), ("Cannot record to \"" + missing + "\": No such file or directory.").toStdString());
  EXPECT_FALSE(Recorder.Recording());

  // A named pipe with no reader would block the window: refused at once.
  const QString fifo = Dir.filePath("pipe");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_FALSE(Recorder.Open(fifo, error));
  EXPECT_EQ(error.toStdString(), ("Cannot record to \"" + fifo + "\": it is not a regular file.").toStdString());
  EXPECT_FALSE(Recorder.Open(QStringLiteral("/dev/full"), error));
}

TEST_F(RequestRecorderTest, AReadOnlyFolderIsReported)
{
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QString error;
  EXPECT_FALSE(Recorder.Open(Path, error));
  EXPECT_EQ(error, "Cannot record to \"" + Path + "\": Permission denied.");
  QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A full disk: a tmpfs of two pages, one taken by a filler. The record file fills its own page,
// then a line that spans into a page that cannot be had is refused (partly written by the kernel
// and taken back).
TEST_F(RequestRecorderTest, AFullDiskStopsTheRecordingOnceAndLeavesWholeLines)
{
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const QString mountPoint = Dir.filePath("small");
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  const QByteArray target = QFile::encodeName(mountPoint);
  if (mount("tmpfs", target.constData(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    QByteArray Target;
    ~Unmount() { umount2(Target.constData(), MNT_DETACH); }
  } unmount{target};

  const QString path = mountPoint + "/record.csv";
  Open(path);
  {
    QFile filler(mountPoint + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(512, 'x');
    while (filler.write(block) == block.size()) {
    }
  }
  Recorder.RunStarted(QStringLiteral("a-host-name-that-makes-the-lines-long.example"));
  uint32_t sent = 0;
  for (; sent < 200 && Recorder.Recording(); ++sent) {
    Recorder.RequestSent(sent, Utc("2026-12-15T08:33:24.123Z"));
    Recorder.ReplyReceived(sent, 12);
  }
  ASSERT_FALSE(Recorder.Recording()) << "the disk never filled";
  ASSERT_EQ(Failures.size(), 1);
  EXPECT_EQ(Failures[0], "Recording to \"" + path + "\" has stopped: No space left on device.");

  Recorder.RequestSent(sent, Utc("2026-12-15T08:33:24.123Z"));
  Recorder.ReplyReceived(sent, 12);
  EXPECT_EQ(Failures.size(), 1);

  const QStringList lines = ReadLines(path);
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], RecordHeader);
  for (qsizetype i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i],
              QStringLiteral("2026-12-15T08:33:24.123Z,a-host-name-that-makes-the-lines-long.example,%1,reply,12")
                  .arg(i - 1));
}

}  // namespace
