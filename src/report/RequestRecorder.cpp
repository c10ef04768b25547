#include "report/RequestRecorder.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int CheckIntervalMs = 250;
// Written lines reach the disk at least this often, so a power cut loses about the lines of the
// echo time-out's span, as many as are in flight anyway. A sync costs a journal commit (on ext4 about
// 20 % of the program's CPU at 50 ms when done once a second), so not more often.
constexpr int64_t SyncIntervalMs = 10000;

QString ErrorText(int error)
{
  return QString::fromLocal8Bit(std::strerror(error));
}

int64_t SteadyMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TRequestRecorder::TRequestRecorder(QObject* parent) : QObject(parent), MonotonicMs(SteadyMs)
{
  FTimer = new QTimer(this);
  FTimer->setInterval(CheckIntervalMs);
  connect(FTimer, &QTimer::timeout, this, &TRequestRecorder::WriteDueTimeouts);
}

TRequestRecorder::~TRequestRecorder()
{
  Close();
}

bool TRequestRecorder::Open(const QString& file, QString& error)
{
  Close();
  const QByteArray path = QFile::encodeName(file);
  // Non-blocking only while opening: a named pipe without a reader must not hang the window.
  const int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  const int openError = errno;
  struct stat st {};
  // ENXIO: a pipe or socket that nobody reads.
  if ((fd < 0 && openError == ENXIO) || (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))) {
    if (fd >= 0) close(fd);
    error = QStringLiteral("Cannot record to \"%1\": it is not a regular file.").arg(file);
    return false;
  }
  if (fd < 0) {
    error = QStringLiteral("Cannot record to \"%1\": %2.").arg(file, ErrorText(openError));
    return false;
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  FFile = fd;
  FFileName = file;
  FLastSyncMs = MonotonicMs();
  if (st.st_size == 0 && !WriteAll(QByteArray(RecordHeader) + '\n')) {
    const int writeError = errno;
    close(FFile);
    FFile = -1;
    error = QStringLiteral("Cannot record to \"%1\": %2.").arg(file, ErrorText(writeError));
    return false;
  }
  FUnsynced = true;
  ArmTimer();
  return true;
}

void TRequestRecorder::Close()
{
  FPending.clear();
  FTimer->stop();
  if (FFile < 0) return;
  fdatasync(FFile);
  close(FFile);
  FFile = -1;
}

void TRequestRecorder::RunStarted(const QString& host)
{
  ++FRun;
  FHost = host;
}

void TRequestRecorder::RequestSent(uint32_t request, TDateTime sentUtc)
{
  if (FFile < 0) return;
  FPending.push_back({FRun, request, false, sentUtc, MonotonicMs() + EchoTimeoutMs + TimeoutGraceMs, FHost});
  ArmTimer();
}

TRequestRecorder::TPending* TRequestRecorder::Pending(uint32_t request)
{
  const auto found = std::lower_bound(FPending.begin(), FPending.end(), std::pair(FRun, request),
                                      [](const TPending& p, const std::pair<uint64_t, uint32_t>& key) {
                                        return std::pair(p.Run, p.Request) < key;
                                      });
  // Not found: sent before the recording began, written already, or a repeat.
  if (found == FPending.end() || found->Run != FRun || found->Request != request || found->Done) return nullptr;
  return &*found;
}

void TRequestRecorder::ReplyReceived(uint32_t request, int32_t rttMs)
{
  if (FFile < 0) return;
  TPending* pending = Pending(request);
  if (!pending) return;
  pending->Done = true;
  WriteLine(*pending, QStringLiteral("reply"), QString::number(rttMs));
  DropFinishedFront();
}

void TRequestRecorder::RequestLost(uint32_t request)
{
  if (FFile < 0) return;
  TPending* pending = Pending(request);
  if (!pending) return;
  pending->Done = true;
  WriteLine(*pending, QStringLiteral("timeout"), QString());
  DropFinishedFront();
}

void TRequestRecorder::WriteDueTimeouts()
{
  if (FFile < 0) return;
  const int64_t now = MonotonicMs();
  // Deadlines grow in the order sent, so the first one not due ends the scan.
  while (!FPending.empty() && FFile >= 0) {
    const TPending& first = FPending.front();
    if (!first.Done) {
      if (first.DueMs > now) break;
      WriteLine(first, QStringLiteral("timeout"), QString());
      if (FFile < 0) return;
    }
    FPending.pop_front();
  }
  if (FUnsynced && now - FLastSyncMs >= SyncIntervalMs) {
    FLastSyncMs = now;
    FUnsynced = false;
    if (fdatasync(FFile) != 0 && errno != EINVAL) {
      Fail(errno);
      return;
    }
  }
  ArmTimer();
}

void TRequestRecorder::WriteLine(const TPending& pending, const QString& status, const QString& rtt)
{
  const QString line = IsoUtcText(pending.SentUtc) + u',' + CsvField(pending.Host) + u',' +
                       QString::number(pending.Request) + u',' + status + u',' + rtt + u'\n';
  if (!WriteAll(line.toUtf8())) {
    Fail(errno);
    return;
  }
  FUnsynced = true;
}

bool TRequestRecorder::WriteAll(const QByteArray& bytes)
{
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(FFile, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // Part of the line went out before the disk filled: take it back, so that every line in the
      // file stays whole.
      struct stat st {};
      if (done > 0 && fstat(FFile, &st) == 0 && st.st_size >= done) {
        if (ftruncate(FFile, st.st_size - done) != 0) {
          // Nothing more can be done; the half line stays and the recording stops.
        }
      }
      errno = error;
      return false;
    }
    done += n;
  }
  return true;
}

void TRequestRecorder::Fail(int error)
{
  const QString message = QStringLiteral("Recording to \"%1\" has stopped: %2.").arg(FFileName, ErrorText(error));
  Close();
  if (OnFailed) OnFailed(message);
}

void TRequestRecorder::DropFinishedFront()
{
  while (!FPending.empty() && FPending.front().Done) FPending.pop_front();
}

void TRequestRecorder::ArmTimer()
{
  const bool needed = FFile >= 0 && (!FPending.empty() || FUnsynced);
  if (needed && !FTimer->isActive()) FTimer->start();
  if (!needed) FTimer->stop();
}
