// elant-history as a process on a history of its own: each command's output for an imported
// record file, the exit status and the one error line, and the time arguments it takes.
#include "HistoryTool.h"
#include "history/HistoryWriter.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

class ElantHistory : public testing::Test {
protected:
  TRun Run(const QStringList& args)
  {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ELANT_HISTORY_DB"), FDir.filePath(QStringLiteral("history.db")));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(env);
    // In the test's folder: whatever a faulty command makes of a relative name stays there.
    process.setWorkingDirectory(FDir.path());
    process.start(QStringLiteral(ELANT_HISTORY_TOOL), args);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }
  QString File(const QString& name, const QByteArray& content)
  {
    const QString path = FDir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  QTemporaryDir FDir;
};

// One run at 1 s: replies of 10, 20, 30 ms, then twelve time-outs (12 s without a reply: an
// outage), then a reply of 40 ms.
// Yesterday at 08:00 UTC, so that the pruning below sees a recent recording whenever it runs.
const QDateTime Start(QDate::currentDate().addDays(-1), QTime(8, 0), QTimeZone::utc());

QString At(int seconds, bool z = true)
{
  return Start.addSecs(seconds).toString(z ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")
                                           : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QByteArray Recording()
{
  QByteArray csv = "sent_utc,host,request,status,rtt_ms\n";
  const QDateTime& start = Start;
  auto line = [&](int n, const char* tail) {
    csv += start.addSecs(n).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toUtf8() + ",lab," +
           QByteArray::number(n) + "," + tail + "\n";
  };
  line(0, "reply,10");
  line(1, "reply,20");
  line(2, "reply,30");
  for (int n = 3; n < 15; ++n) line(n, "timeout,");
  line(15, "reply,40");
  return csv;
}

TEST_F(ElantHistory, CommandsOnAnImportedRecording)
{
  const QString csv = File(QStringLiteral("rec.csv"), Recording());
  TRun run = Run({"import", csv});
  ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
  EXPECT_EQ(run.Out, "added=16\nalready_present=0\n");
  EXPECT_EQ(Run({"import", csv}).Out, "added=0\nalready_present=16\n");

  run = Run({"hosts"});
  EXPECT_EQ(run.Out, QStringLiteral("lab\t%1\t%2\t16\n").arg(At(0), At(15)));

  run = Run({"stats", "lab"});
  ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
  const double jitter = 10.0 / 16 + (10 - 10.0 / 16) / 16;
  const double jitter3 = jitter + (10 - jitter) / 16;
  EXPECT_EQ(run.Out, QStringLiteral("requests=16\nlost=12\nlost_percent=75.000\naverage_ms=25.000\nmedian_ms=25.000\n"
                                    "p95_ms=40.000\nmax_ms=40.000\njitter_ms=%1\n")
                         .arg(QString::number(jitter3, 'f', 3)));

  run = Run({"outages", "lab"});
  EXPECT_EQ(run.Out, QStringLiteral("%1\t%2\t12.000\t12\n").arg(At(3), At(15)));
  // A range that starts within the outage sees only its part: 8 s, under the rule.
  EXPECT_EQ(Run({"outages", "lab", "--since", At(7)}).Out, "");

  run = Run({"stats", "lab", "--since", At(1), "--until", At(3, false)});
  EXPECT_TRUE(run.Out.startsWith("requests=2\nlost=0\n")) << qPrintable(run.Out);

  const QString exported = FDir.filePath(QStringLiteral("out.csv"));
  ASSERT_EQ(Run({"export", "lab", "-o", exported}).ExitCode, 0);
  QFile file(exported);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), Recording());
  EXPECT_EQ(Run({"export", "lab"}).Out.toUtf8(), Recording());

  // The recording is from yesterday: pruning 2 days keeps it, 0 days deletes it.
  EXPECT_EQ(Run({"prune", "--older-than", "2"}).Out, "deleted=0\n");
  EXPECT_EQ(Run({"prune", "--older-than", "0"}).Out, "deleted=16\n");
  EXPECT_EQ(Run({"hosts"}).Out, "");
}

TEST_F(ElantHistory, FailuresExitOneWithOneLine)
{
  const QString bad = File(QStringLiteral("bad.csv"), "sent_utc,host,request,status,rtt_ms\nnonsense\n");
  const QList<QStringList> cases = {
      {"stats", "lab"},  // no history yet
      {"import", bad},   // malformed line
      {"import", FDir.filePath("missing.csv")},
      {"stats"},  // no host
      {"stats", "lab", "--since", "yesterday"},
      {"prune"},
      {"prune", "--older-than", "-3"},
      {"frobnicate"},
      {"hosts", "--bogus"},
  };
  for (const QStringList& args : cases) {
    const TRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 1) << qPrintable(args.join(' '));
    EXPECT_EQ(run.Err.count(u'\n'), 1) << qPrintable(run.Err);
    EXPECT_TRUE(run.Err.startsWith("elant-history: ")) << qPrintable(run.Err);
  }
  EXPECT_TRUE(Run({"import", bad}).Err.contains("line 2"));
  ASSERT_EQ(Run({"import", File(QStringLiteral("rec.csv"), Recording())}).ExitCode, 0);
  const TRun unknown = Run({"stats", "elsewhere"});
  EXPECT_EQ(unknown.ExitCode, 1);
  EXPECT_TRUE(unknown.Err.contains("elsewhere")) << qPrintable(unknown.Err);
}

// A path trace of three hops over four rounds a second apart: hop 2 balanced over two routers and
// losing once, the destination losing once, and one route change at hop 2.
void WritePathFixture(const QString& dbPath)
{
  THistoryWriter writer(dbPath, 36500);
  writer.Start();
  const uint64_t key = writer.NewRunKey();
  writer.AddPathRun({key, QStringLiteral("lab"), QStringLiteral("10.0.9.9"), 1000, 0, {}});
  using F = TPathFate;
  const TPathHopResult lost{F::pf_TimedOut, -1, {}};
  const auto router = [](int64_t us, const char* a) { return TPathHopResult{F::pf_TimeExceeded, us, a}; };
  const TPathHopResult end{F::pf_Reply, 10000, QStringLiteral("10.0.9.9")};
  const std::vector<std::vector<TPathHopResult>> rounds{
      {router(1000, "10.0.1.1"), router(2000, "10.0.2.1"), end},
      {router(1000, "10.0.1.1"), lost, lost},
      {router(1000, "10.0.1.1"), router(4000, "10.0.2.2"), end},
      {router(1000, "10.0.1.1"), router(3000, "10.0.2.1"), end},
  };
  for (size_t i = 0; i < rounds.size(); ++i)
    writer.AddPathRound({key, Start.addSecs(static_cast<int>(i)).toMSecsSinceEpoch(), rounds[i]});
  writer.AddPathChange({key, {Start.addSecs(3).toMSecsSinceEpoch() * 1000, 4, 2, {"10.0.2.1"}, {"10.0.2.2"}}});
  writer.Flush();
  ASSERT_FALSE(writer.Failed());
}

TEST_F(ElantHistory, PathAndRoutes)
{
  // Before any trace: no path history is an error.
  ASSERT_EQ(Run({"import", File(QStringLiteral("rec.csv"), Recording())}).ExitCode, 0);
  TRun run = Run({"path", "lab"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "elant-history: There is no path history of lab.\n");

  WritePathFixture(FDir.filePath(QStringLiteral("history.db")));
  run = Run({"path", "lab"});
  ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
  EXPECT_EQ(run.Out,
            "rounds=4\nhops=3\nreached=1\npath_lost_percent=25.000\n"
            "hop=1 addresses=10.0.1.1 sent=4 lost=0 lost_percent=0.000 last_ms=1.000 average_ms=1.000"
            " best_ms=1.000 worst_ms=1.000 stddev_ms=0.000 jitter_ms=0.000 rate_limited=0\n"
            "hop=2 addresses=10.0.2.1@67%,10.0.2.2@33% sent=4 lost=1 lost_percent=25.000 last_ms=3.000"
            " average_ms=3.000 best_ms=2.000 worst_ms=4.000 stddev_ms=0.816 jitter_ms=0.180 rate_limited=0\n"
            "hop=3 addresses=10.0.9.9 sent=4 lost=1 lost_percent=25.000 last_ms=10.000 average_ms=10.000"
            " best_ms=10.000 worst_ms=10.000 stddev_ms=0.000 jitter_ms=0.000 rate_limited=0\n");

  // A range holds the rounds begun in it.
  run = Run({"path", "lab", "--since", At(2), "--until", At(4)});
  EXPECT_TRUE(run.Out.startsWith("rounds=2\nhops=3\nreached=1\npath_lost_percent=0.000\n")) << qPrintable(run.Out);

  run = Run({"path", "lab", "--table"});
  ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
  const QStringList lines = run.Out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << qPrintable(run.Out);
  EXPECT_TRUE(lines[0].startsWith("Hop  Addresses")) << qPrintable(lines[0]);
  EXPECT_TRUE(lines[2].startsWith("  2  10.0.2.1 (67%), 10.0.2.2 (33%)")) << qPrintable(lines[2]);
  EXPECT_TRUE(lines[2].contains("  0.8 ms  0.2 ms")) << qPrintable(lines[2]);
  // The columns line up.
  EXPECT_EQ(lines[0].indexOf("Sent") + 4, lines[1].indexOf(" 4 ") + 2) << qPrintable(run.Out);

  EXPECT_EQ(Run({"routes", "lab"}).Out, QStringLiteral("%1\t2\t10.0.2.1\t10.0.2.2\n").arg(At(3)));
  EXPECT_EQ(Run({"routes", "lab", "--until", At(3)}).Out, "");
  EXPECT_EQ(Run({"stats", "lab", "--table"}).ExitCode, 1);
  EXPECT_EQ(Run({"routes", "elsewhere"}).ExitCode, 1);
}

// An export goes into a FIFO, a character device or the standard output as it is; anything else
// that is not a regular file is refused, and nothing is replaced.
TEST_F(ElantHistory, ExportIntoPipesAndDevices)
{
  ASSERT_EQ(Run({"import", File(QStringLiteral("rec.csv"), Recording())}).ExitCode, 0);
  const QString fifo = FDir.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // The reading end is open before the export starts, so the small export never waits for it.
  const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  TRun run = Run({"export", "lab", "-o", fifo});
  EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
  QByteArray read(1 << 16, '\0');
  const ssize_t got = ::read(reader, read.data(), read.size());
  ::close(reader);
  EXPECT_EQ(read.left(got < 0 ? 0 : got), Recording());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // The standard output by another name: a link of the test's own to /proc/self/fd/1 (as
  // /dev/stdout is).
  const QString stdOutLink = FDir.filePath(QStringLiteral("stdout"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/fd/1"), stdOutLink));
  for (const QString& stdOut : {QStringLiteral("-"), stdOutLink}) {
    run = Run({"export", "lab", "-o", stdOut});
    EXPECT_EQ(run.ExitCode, 0) << qPrintable(stdOut) << qPrintable(run.Err);
    EXPECT_EQ(run.Out.toUtf8(), Recording()) << qPrintable(stdOut);
  }

  // A device that takes the export and fails it (as /dev/full does; a node of its own in the test's
  // folder, so that a faulty export can only replace that one): said, with status 1, and the
  // device stays. Making the node needs root.
  const QString full = FDir.filePath(QStringLiteral("full"));
  if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
    run = Run({"export", "lab", "-o", full});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(full)) << qPrintable(run.Err);
    ASSERT_EQ(::stat(QFile::encodeName(full).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // A folder and a socket are refused as they are.
  const QString socketPath = FDir.filePath(QStringLiteral("socket"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketName = QFile::encodeName(socketPath);
  ASSERT_LT(socketName.size(), static_cast<qsizetype>(sizeof(address.sun_path)));
  std::memcpy(address.sun_path, socketName.constData(), socketName.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  for (const QString& target : {FDir.path(), socketPath}) {
    run = Run({"export", "lab", "-o", target});
    EXPECT_EQ(run.ExitCode, 1) << qPrintable(target);
    EXPECT_TRUE(run.Err.contains("neither a regular file")) << qPrintable(run.Err);
  }
  ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  ::close(sock);
}

// hosts gives one line of four fields per host, whatever its name holds.
TEST_F(ElantHistory, HostsQuotesNamesWithControlCharacters)
{
  const QByteArray at = At(0).toUtf8();
  ASSERT_EQ(Run({"import", File(QStringLiteral("rec.csv"),
                                "sent_utc,host,request,status,rtt_ms\n" + at + ",tab\there,0,reply,1\n" + at +
                                    ",\"line\nbreak\",0,reply,1\n" + at + ",\"\"\"quoted\"\"\",0,reply,1\n" + at +
                                    ",plain \\name,0,reply,1\n")})
                .ExitCode,
            0);
  const QString tail = QStringLiteral("\t%1\t%1\t1\n").arg(At(0));
  EXPECT_EQ(Run({"hosts"}).Out,
            "\"\\\"quoted\\\"\"" + tail + "\"line\\nbreak\"" + tail + "plain \\name" + tail + "\"tab\\there\"" + tail);
}

TEST(ElantHistoryTime, Arguments)
{
  const int64_t now = 1'800'000'000'000;
  struct TCase {
    const char* Text;
    bool Valid;
    int64_t Ms;
  };
  qputenv("TZ", "UTC");
  const TCase cases[] = {
      {"-90m", true, now - 90 * 60000},
      {"-24h", true, now - 24 * 3600000LL},
      {"-7d", true, now - 7 * 86400000LL},
      {"-30s", true, now - 30000},
      {"2026-12-15T08:00:00Z", true, 1797321600000},
      {"2026-12-15T08:00:00.250Z", true, 1797321600250},
      {"2026-12-15T09:00:00+01:00", true, 1797321600000},
      {"2026-12-15T08:00:00", true, 1797321600000},  // local time, here UTC
      {"2026-12-15", false, 0},
      {"-7w", false, 0},
      {"7d", false, 0},
      {"yesterday", false, 0},
  };
  for (const TCase& c : cases) {
    int64_t ms = 0;
    EXPECT_EQ(ParseTimeArgument(QString::fromLatin1(c.Text), now, ms), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(ms, c.Ms) << c.Text;
    }
  }
}

}  // namespace
