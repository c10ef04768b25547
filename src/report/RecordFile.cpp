#include "report/RecordFile.h"

#include "history/RecordCsv.h"

#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Written lines reach the disk at least this often, so a power cut loses about the lines of the
// echo time-out's span, as many as are in flight anyway. A sync costs a journal commit (on ext4 about
// 20 % of the program's CPU at 50 ms when done once a second), so not more often.
constexpr int SyncIntervalMs = 10000;

QString ErrorText(int error)
{
  return QString::fromLocal8Bit(std::strerror(error));
}

// The files open now, found again by device and inode whatever name they were opened under.
std::vector<std::weak_ptr<TRecordFile>>& OpenFiles()
{
  static std::vector<std::weak_ptr<TRecordFile>> files;
  return files;
}

}  // namespace

std::shared_ptr<TRecordFile> TRecordFile::Open(const QString& file, QString& error)
{
  error.clear();
  const QByteArray path = QFile::encodeName(file);
  // Non-blocking only while opening: a named pipe without a reader must not hang the program.
  const int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  const int openError = errno;
  struct stat st {};
  // ENXIO: a pipe or socket that nobody reads.
  if ((fd < 0 && openError == ENXIO) || (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))) {
    if (fd >= 0) close(fd);
    error = QStringLiteral("Cannot record to \"%1\": it is not a regular file.").arg(file);
    return nullptr;
  }
  if (fd < 0) {
    error = QStringLiteral("Cannot record to \"%1\": %2.").arg(file, ErrorText(openError));
    return nullptr;
  }
  auto& files = OpenFiles();
  std::erase_if(files, [](const std::weak_ptr<TRecordFile>& f) { return f.expired(); });
  for (const std::weak_ptr<TRecordFile>& weak : files) {
    std::shared_ptr<TRecordFile> open = weak.lock();
    if (open && !open->HasFailed() && open->FDevice == st.st_dev && open->FInode == st.st_ino) {
      close(fd);
      return open;
    }
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  std::shared_ptr<TRecordFile> made(new TRecordFile(fd, file, st.st_dev, st.st_ino));
  if (st.st_size == 0 && !made->WriteAll(QByteArray(RecordHeader) + '\n')) {
    error = QStringLiteral("Cannot record to \"%1\": %2.").arg(file, ErrorText(errno));
    return nullptr;
  }
  made->FTimer->start();
  files.push_back(made);
  return made;
}

TRecordFile::TRecordFile(int fd, const QString& file, dev_t device, ino_t inode)
    : FFile(fd), FFileName(file), FDevice(device), FInode(inode), FTimer(new QTimer(this))
{
  FTimer->setSingleShot(true);
  FTimer->setInterval(SyncIntervalMs);
  connect(FTimer, &QTimer::timeout, this, &TRecordFile::Sync);
}

TRecordFile::~TRecordFile()
{
  if (FFile < 0) return;
  fdatasync(FFile);
  close(FFile);
}

bool TRecordFile::Write(const QByteArray& line)
{
  if (FFile < 0) return false;
  if (!WriteAll(line)) {
    Fail(errno);
    return false;
  }
  if (!FTimer->isActive()) FTimer->start();
  return true;
}

void TRecordFile::Sync()
{
  if (FFile >= 0 && fdatasync(FFile) != 0 && errno != EINVAL) Fail(errno);
}

bool TRecordFile::WriteAll(const QByteArray& bytes)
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

void TRecordFile::Fail(int error)
{
  FFailureMessage = QStringLiteral("Recording to \"%1\" has stopped: %2.").arg(FFileName, ErrorText(error));
  FTimer->stop();
  fdatasync(FFile);
  close(FFile);
  FFile = -1;
  // Whoever hears of it may let the file go; it lasts until the signal has been told.
  const std::shared_ptr<TRecordFile> keep = weak_from_this().lock();
  emit Failed(FFailureMessage);
}
