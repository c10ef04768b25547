#include "report/RequestRecorder.h"

#include "echo/Probe.h"
#include "history/HistoryTime.h"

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
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, &TRequestRecorder::SyncIfDue);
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
  FFirstRecorded = -1;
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
  FTimer->stop();
  FUnsynced = false;
  if (FFile < 0) return;
  fdatasync(FFile);
  close(FFile);
  FFile = -1;
}

void TRequestRecorder::RunStarted(const QString& host)
{
  FHost = host;
  FFirstRecorded = -1;
}

void TRequestRecorder::RequestSent(uint32_t request)
{
  if (FFile >= 0 && FFirstRecorded < 0) FFirstRecorded = request;
}

void TRequestRecorder::Settled(const TProbeCompletion& completion)
{
  // Settled requests of the run come once each; those sent before the file was open have no line.
  if (FFile < 0 || FFirstRecorded < 0 || completion.Request < static_cast<uint64_t>(FFirstRecorded)) return;
  WriteLine(completion);
}

void TRequestRecorder::SyncIfDue()
{
  if (FFile < 0 || !FUnsynced) return;
  const int64_t now = MonotonicMs();
  if (now - FLastSyncMs >= SyncIntervalMs) {
    FLastSyncMs = now;
    FUnsynced = false;
    if (fdatasync(FFile) != 0 && errno != EINVAL) {
      Fail(errno);
      return;
    }
  }
  ArmTimer();
}

void TRequestRecorder::WriteLine(const TProbeCompletion& completion)
{
  // The time as the pinger's records keep it (UTC days), so that the text is the same millisecond.
  const TDateTime sent = DateTimeFromUnixUs(completion.SentUtcUs);
  const bool replied = completion.Fate == pf_Reply;
  const QString line = IsoUtcText(sent) + u',' + CsvField(FHost) + u',' + QString::number(completion.Request) + u',' +
                       (replied ? QStringLiteral("reply,") + QString::number(completion.RoundTripMs())
                                : QStringLiteral("timeout,")) +
                       u'\n';
  if (!WriteAll(line.toUtf8())) {
    Fail(errno);
    return;
  }
  FUnsynced = true;
  ArmTimer();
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

void TRequestRecorder::ArmTimer()
{
  if (FFile < 0 || !FUnsynced) {
    FTimer->stop();
    return;
  }
  if (FTimer->isActive()) return;
  const int64_t wait = std::max<int64_t>(0, SyncIntervalMs - (MonotonicMs() - FLastSyncMs));
  FTimer->start(static_cast<int>(wait));
}
