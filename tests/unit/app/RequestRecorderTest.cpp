/*
 * Checks the recorder that appends a CSV line to a file for each settled request, along with the
 * field quoting and the time format. Most tests drive it by hand: Open and RunStarted in either
 * order, then RequestSent before Settled for each request number. One test puts it behind a
 * monitor with a scripted pinger instead. The file is mostly read back while the recorder still
 * has it open, so a line has to be there as soon as its request is settled. Errors at opening come
 * back from Open, later ones through OnFailed.
 */
#include "report/RequestRecorder.h"

#include "monitor/Monitor.h"
#include "report/RunReport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Splitting leaves an empty string behind the last line feed, and taking it off proves that the
// file ends with a whole line: "a\nb\n" gives a and b, while "a\nb" fails the check with b in
// hand. A file that cannot be opened gives an empty list.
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

// A settled request as the monitor hands it on: a reply after rttMs, or (rttMs < 0) a time-out.
TProbeCompletion Settled(uint32_t request, const char* sentUtc, int32_t rttMs)
{
  TProbeCompletion completion;
  completion.Request = request;
  // The field counts microseconds, hence the milliseconds since the epoch times 1000.
  completion.SentUtcUs = QDateTime::fromString(QString::fromLatin1(sentUtc), Qt::ISODateWithMs).toMSecsSinceEpoch() *
                         1000;
  completion.Fate = rttMs >= 0 ? pf_Reply : pf_TimedOut;
  completion.Status = rttMs >= 0 ? 0 : 11010;
  // The extra 400000 ns show that a fraction of a millisecond is not written: 17 becomes 17400000
  // ns and appears in the file as 17.
  completion.RoundTripNs = rttMs >= 0 ? int64_t{rttMs} * 1000000 + 400000 : -1;
  return completion;
}

class RequestRecorderTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    Path = Dir.filePath("record.csv");
    Recorder.OnFailed = [this](const QString& message) { Failures << message; };
  }
  void Open(const QString& path)
  {
    QString error;
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(Recorder.Open(path, error)) << error.toStdString();
  }

  // Declared before Recorder and so destroyed after it: the folder is deleted once the recorder is
  // gone.
  QTemporaryDir Dir;
  QString Path;
  TRequestRecorder Recorder;
  QStringList Failures;
};

TEST_F(RequestRecorderTest, OneLinePerRequestAsTheMonitorSettlesIt)
{
  Open(Path);
  Recorder.RunStarted(QStringLiteral("127.0.0.1"));
  Recorder.RequestSent(0);
  Recorder.RequestSent(1);
  Recorder.Settled(Settled(1, "2026-12-15T08:33:25.123Z", 17));  // out of order: written first
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "2026-12-15T08:33:25.123Z,127.0.0.1,1,reply,17"}));
  // A time-out, an error report or a request not sent: a time-out line, at once.
  TProbeCompletion error = Settled(0, "2026-12-15T08:33:24.123Z", -1);
  error.Fate = pf_IcmpError;
  // An error report is written with the same word as a time-out, and nothing follows the last
  // comma because there is no round trip.
  Recorder.Settled(error);
  EXPECT_EQ(ReadLines(Path).last(), "2026-12-15T08:33:24.123Z,127.0.0.1,0,timeout,");
  EXPECT_TRUE(Failures.isEmpty());
}

TEST_F(RequestRecorderTest, OnlyRequestsSentWhileTheFileIsOpenGetLines)
{
  Recorder.RunStarted(QStringLiteral("h"));
  Recorder.RequestSent(0);
  Open(Path);
  Recorder.RequestSent(1);
  // The file is open by now, but request 0 went out before that, so it gets no line. What counts
  // is the moment of sending.
  Recorder.Settled(Settled(0, "2026-01-01T00:00:00.000Z", 3));
  Recorder.Settled(Settled(1, "2026-01-01T00:00:01.000Z", 4));
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "2026-01-01T00:00:01.000Z,h,1,reply,4"}));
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
  // The monitor takes ownership of the pinger this factory makes. The raw pointer is a second way
  // in for the test: null until the factory has run, and valid no longer than the monitor keeps
  // the pinger.
  TMonitor monitor([&ping] {
    auto made = std::make_unique<TScriptedPing>();
    ping = made.get();
    return made;
  });
  TRunReport report;
  QString error;
  ASSERT_TRUE(report.Recorder.Open(Path, error)) << error.toStdString();
  // File and hooks come before the start, because the first request goes out during Start and
  // would otherwise not be recorded.
  report.Watch(monitor);
  // An interval of 3600000 ms is an hour, so no second request disturbs the count of lines.
  ASSERT_TRUE(monitor.Start(QStringLiteral("h"), 64, 3600000, error)) << error.toStdString();
  ping->TimeOut(0);
  // Read before monitor.Stop(), so the line cannot be one that the stop itself brought about.
  const QStringList lines = ReadLines(Path);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",h,0,timeout,"))) << lines[1].toStdString();
  // The line keeps the time the request went out, as the pinger's record has it.
  EXPECT_EQ(lines[1].left(24), IsoUtcText(ping->PingDataList()[0]->Sent));
  monitor.Stop();
}

TEST_F(RequestRecorderTest, AppendsToAnExistingFileWithoutASecondHeader)
{
  {
    // The inner block closes the file, which flushes both lines before the recorder opens it.
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sent_utc,host,request,status,rtt_ms\nearlier line\n");
  }
  Open(Path);
  Recorder.RunStarted(QStringLiteral("h"));
  Recorder.RequestSent(7);
  // A round trip below one millisecond is still a reply and is written as 0, unlike the empty
  // field of a time-out.
  Recorder.Settled(Settled(7, "2026-01-02T03:04:05.006Z", 0));
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "earlier line", "2026-01-02T03:04:05.006Z,h,7,reply,0"}));
}

TEST_F(RequestRecorderTest, ANewRunNamesItsOwnHost)
{
  Open(Path);
  Recorder.RunStarted(QStringLiteral("first"));
  Recorder.RequestSent(0);
  Recorder.Settled(Settled(0, "2026-01-01T00:00:00.000Z", 5));
  Recorder.RunStarted(QStringLiteral("second"));
  // The new run counts from 0 again, so the number alone does not tell the two requests apart; the
  // host in the line does.
  Recorder.RequestSent(0);
  Recorder.Settled(Settled(0, "2026-01-01T00:00:01.000Z", -1));
  EXPECT_EQ(ReadLines(Path), QStringList({RecordHeader, "2026-01-01T00:00:00.000Z,first,0,reply,5",
                                          "2026-01-01T00:00:01.000Z,second,0,timeout,"}));
}

// Every recorder on one file (board rows, service hosts) writes through one descriptor, whatever
// name each opened it under; the file stays open until the last of them closes.
TEST_F(RequestRecorderTest, RecordersOfOneFileShareOneDescriptor)
{
  // Counts the descriptors of this process whose link under /proc leads to the record file. The
  // path is made canonical first, since the kernel's links show the resolved name.
  const auto descriptors = [this] {
    int count = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
      if (fd.symLinkTarget() == QFileInfo(Path).canonicalFilePath()) ++count;
    return count;
  };
  TRequestRecorder second;
  Open(Path);
  QString error;
  ASSERT_TRUE(second.Open(Dir.path() + "/./record.csv", error)) << error.toStdString();
  EXPECT_EQ(descriptors(), 1);
  Recorder.RunStarted(QStringLiteral("a"));
  second.RunStarted(QStringLiteral("b"));
  Recorder.RequestSent(0);
  second.RequestSent(0);
  second.Settled(Settled(0, "2026-01-01T00:00:00.000Z", 2));
  Recorder.Settled(Settled(0, "2026-01-01T00:00:00.001Z", 1));
  Recorder.Close();
  EXPECT_EQ(descriptors(), 1);
  Recorder.RequestSent(1);
  Recorder.Settled(Settled(1, "2026-01-01T00:00:01.001Z", 1));  // closed: no line
  second.RequestSent(1);
  second.Settled(Settled(1, "2026-01-01T00:00:01.000Z", 3));
  second.Close();
  EXPECT_EQ(descriptors(), 0);
  // There is one header although two recorders opened the file. The lines stand in the order of
  // settling, b before a, and the request that a settled after its Close is absent.
  EXPECT_EQ(ReadLines(Path),
            QStringList({RecordHeader, "2026-01-01T00:00:00.000Z,b,0,reply,2", "2026-01-01T00:00:00.001Z,a,0,reply,1",
                         "2026-01-01T00:00:01.000Z,b,1,reply,3"}));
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

// A quote inside a field is doubled and the field then wrapped, so the three characters a"b become
// the six of "a""b". Commas and line ends call for the wrapping too; blanks and letters beyond
// ASCII do not.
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
  // Each text goes through TDateTime and back, so the conversion may not lose a millisecond. In
  // the second one, an error of one millisecond upwards would carry into the year 2000.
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
  // A character device is refused as well, even though it can be opened for writing.
  EXPECT_FALSE(Recorder.Open(QStringLiteral("/dev/full"), error));
}

TEST_F(RequestRecorderTest, AReadOnlyFolderIsReported)
{
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // Read and execute rights still let the folder be entered, but without the write right no file
  // can be created in it.
  ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QString error;
  EXPECT_FALSE(Recorder.Open(Path, error));
  EXPECT_EQ(error, "Cannot record to \"" + Path + "\": Permission denied.");
  // Gives the write right back so that QTemporaryDir can delete whatever is in the folder.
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
  // Unmounts on each way out, a failed ASSERT included. Recorder belongs to the fixture and
  // outlives this object, so its file may still be open; MNT_DETACH takes the mount away even
  // then.
  struct Unmount {
    QByteArray Target;
    ~Unmount() { umount2(Target.constData(), MNT_DETACH); }
  } unmount{target};

  const QString path = mountPoint + "/record.csv";
  // Opened ahead of the filler, so that the header claims one of the two pages while there is
  // still one to be had.
  Open(path);
  {
    QFile filler(mountPoint + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(512, 'x');
    // Unbuffered writes reach the kernel at once, so the first block that does not fit shows as a
    // short or failed write and ends the loop.
    while (filler.write(block) == block.size()) {
    }
  }
  Recorder.RunStarted(QStringLiteral("a-host-name-that-makes-the-lines-long.example"));
  uint32_t sent = 0;
  // The first hundred lines have 82 or 83 bytes each with their line feed, so a page of 4096 bytes
  // holds the 36 bytes of the header and 49 lines. The limit of 200 just ends the loop if the disk
  // does not fill.
  for (; sent < 200 && Recorder.Recording(); ++sent) {
    Recorder.RequestSent(sent);
    Recorder.Settled(Settled(sent, "2026-12-15T08:33:24.123Z", 12));
  }
  ASSERT_FALSE(Recorder.Recording()) << "the disk never filled";
  ASSERT_EQ(Failures.size(), 1);
  EXPECT_EQ(Failures[0], "Recording to \"" + path + "\" has stopped: No space left on device.");

  // With the recording over, another request must not report the failure a second time.
  Recorder.RequestSent(sent);
  Recorder.Settled(Settled(sent, "2026-12-15T08:33:24.123Z", 12));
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
