#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(const char* what)
{
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Every byte, or false with errno set; a short write is retried, as is an interrupted one.
bool WriteAll(int fd, const char* data, qsizetype size)
{
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

QString KindOf(mode_t mode)
{
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
  if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  return QStringLiteral("not a regular file");
}

}  // namespace

QString WriteWholeFile(const QString& path, const QByteArray& bytes)
{
  const QByteArray target = QFile::encodeName(path);
  // New files get the permissions a plain create would give them; a replaced file keeps its own.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat st {};
  if (::lstat(target.constData(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return QStringLiteral("it is %1; only a regular file or a new path is written").arg(KindOf(st.st_mode));
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return SystemError("cannot look at the path");
  }

  // The new text goes to a temporary file beside the target and replaces it only when all of it
  // is on disk, so a failure at any step leaves the earlier file as it was.
  QByteArray temp = QFile::encodeName(QFileInfo(path).absolutePath()) + "/." +
                    QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("cannot create a file in that folder");
  QString failure;
  if (!WriteAll(fd, bytes.constData(), bytes.size()))
    failure = SystemError("cannot write");
  else if (::fchmod(fd, mode) != 0)
    failure = SystemError("cannot set the permissions");
  else if (::fsync(fd) != 0)
    failure = SystemError("cannot write");
  if (::close(fd) != 0 && failure.isEmpty()) failure = SystemError("cannot write");
  if (failure.isEmpty() && ::rename(temp.constData(), target.constData()) != 0)
    failure = SystemError("cannot replace the file");
  if (!failure.isEmpty()) {
    ::unlink(temp.constData());
    return failure;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}
