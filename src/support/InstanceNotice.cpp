#include "support/InstanceNotice.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::string_view SocketSuffix = ".sock";
// Datagrams taken per wake-up, so that a flood cannot hold the main thread; the notifier fires
// again for the rest.
constexpr int MaxDatagramsPerWakeUp = 64;

void Refuse(const QByteArray& folder, const QString& why)
{
  std::fprintf(stderr, "elant: no notices between running copies: %s %s\n", folder.constData(), qPrintable(why));
}

QString ErrnoText(int error)
{
  return QString::fromLocal8Bit(std::strerror(error));
}

// Creates Dir (no trailing slash) with mode 0700 when it is missing and checks that it is a real
// folder of this user that nobody else may use. Returns an empty text when it is, else why not.
QString PreparePrivateFolder(const QByteArray& dir)
{
  if (mkdir(dir.constData(), 0700) == 0) {
    // mkdir applied the umask; set the mode exactly, on the folder we have just made.
    const int fd = open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      fchmod(fd, 0700);
      close(fd);
    }
  } else if (errno != EEXIST) {
    return QStringLiteral("cannot be created: %1").arg(ErrnoText(errno));
  }
  struct stat st {};
  if (lstat(dir.constData(), &st) != 0) return QStringLiteral("cannot be examined: %1").arg(ErrnoText(errno));
  if (S_ISLNK(st.st_mode)) return QStringLiteral("is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("is not a folder");
  if (st.st_uid != geteuid()) return QStringLiteral("belongs to user %1, not %2").arg(st.st_uid).arg(geteuid());
  // Permission bits only: a set-group-ID bit inherited from the parent gives nobody access.
  if ((st.st_mode & 0777) != 0700)
    return QStringLiteral("has mode %1, not 0700").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
  return {};
}

bool MakeAddress(const QByteArray& path, sockaddr_un& addr, socklen_t& length)
{
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.constData(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

bool IsNoticeSocketName(std::string_view name)
{
  return name.size() > SocketSuffix.size() && name.ends_with(SocketSuffix);
}

}  // namespace

bool AcceptNoticeDatagram(const void* data, size_t size, int flags, const ucred* sender, uid_t ownUid, uint32_t& msg)
{
  if ((flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || size != sizeof(TNoticeDatagram)) return false;
  if (sender == nullptr || sender->uid != ownUid) return false;
  TNoticeDatagram datagram;
  std::memcpy(&datagram, data, sizeof datagram);
  if (datagram.Magic != NoticeMagic) return false;
  msg = datagram.Msg;
  return true;
}

TInstanceNotice::TInstanceNotice(QObject* parent) : QObject(parent) {}

TInstanceNotice::~TInstanceNotice()
{
  delete FNotifier;
  if (FSocket >= 0) {
    // Unlink before closing: from then on a sender finds no file rather than a stale socket.
    unlink((FFolder + FSocketName).constData());
    close(FSocket);
  }
}

QString TInstanceNotice::FolderPath()
{
  const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
  // A relative value is invalid and must be ignored.
  if (runtimeDir.startsWith('/')) {
    QString path = QFile::decodeName(runtimeDir);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path + QStringLiteral("elant/");
  }
  return QStringLiteral("/tmp/elant-%1/").arg(geteuid());
}

QString TInstanceNotice::SocketPath() const
{
  return FSocket >= 0 ? QFile::decodeName(FFolder + FSocketName) : QString();
}

bool TInstanceNotice::Listen()
{
  if (FSocket >= 0) return true;
  const QByteArray folder = QFile::encodeName(FolderPath());
  // Without the trailing slash, so that lstat sees a symbolic link rather than its target.
  const QByteArray dir = folder.chopped(1);
  if (const QString why = PreparePrivateFolder(dir); !why.isEmpty()) {
    Refuse(dir, why);
    return false;
  }

  // Unique per copy: a new copy never takes the name of a stale socket, nor a restarted one's.
  const QByteArray name = QByteArray::number(getpid()) + '-' +
                          QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                          QByteArray(SocketSuffix.data(), SocketSuffix.size());
  sockaddr_un addr;
  socklen_t length = 0;
  if (!MakeAddress(folder + name, addr, length)) {
    Refuse(dir, QStringLiteral("is too long a path for a socket"));
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Refuse(dir, QStringLiteral("cannot be used: socket: %1").arg(ErrnoText(errno)));
    return false;
  }
  // The kernel then attaches each sender's credentials, so that other users can be told apart.
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    const int error = errno;
    close(fd);
    Refuse(dir, QStringLiteral("cannot be used: %1").arg(ErrnoText(error)));
    return false;
  }
  FSocket = fd;
  FFolder = folder;
  FSocketName = name;
  FNotifier = new QSocketNotifier(FSocket, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TInstanceNotice::ReadDatagrams);
  return true;
}

int TInstanceNotice::NotifyOtherInstances(uint32_t msg)
{
  if (FSocket < 0) return 0;
  DIR* dir = opendir(FFolder.constData());
  if (dir == nullptr) return 0;
  const TNoticeDatagram datagram{NoticeMagic, msg};
  int delivered = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!IsNoticeSocketName(name) || name == std::string_view(FSocketName.constData(), FSocketName.size())) continue;
    const QByteArray path = FFolder + QByteArray(name.data(), name.size());
    struct stat st {};
    // Only our own user's sockets: the folder is private, but nothing else in it is ours to touch.
    if (lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(path, addr, length)) continue;
    ssize_t sent;
    do {
      sent = sendto(FSocket, &datagram, sizeof datagram, MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&addr), length);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(sizeof datagram))
      ++delivered;
    else if (sent < 0 && errno == ECONNREFUSED)
      RemoveStaleSocket(path, st);
    // Any other failure is left alone: EAGAIN means the receiver's queue is full and it has
    // notices waiting already, ENOENT that the copy has just ended.
  }
  closedir(dir);
  return delivered;
}

// A socket file with no socket bound to it any more: its copy ended without removing it.
void TInstanceNotice::RemoveStaleSocket(const QByteArray& path, const struct stat& seen) const
{
  struct stat now {};
  if (lstat(path.constData(), &now) != 0) return;
  // Still the very file that refused the datagram, and still our user's socket.
  if (now.st_dev == seen.st_dev && now.st_ino == seen.st_ino && S_ISSOCK(now.st_mode) && now.st_uid == geteuid())
    unlink(path.constData());
}

void TInstanceNotice::ReadDatagrams()
{
  const QPointer<TInstanceNotice> self(this);
  const uid_t ownUid = geteuid();
  for (int i = 0; i < MaxDatagramsPerWakeUp; ++i) {
    TNoticeDatagram datagram{};
    iovec iov{&datagram, sizeof datagram};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &iov;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_TRUNC makes recvmsg return the datagram's real length, so an oversized one is seen.
    const ssize_t size = recvmsg(FSocket, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const ucred* sender = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
        sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
    }
    uint32_t msg = 0;
    if (!AcceptNoticeDatagram(&datagram, static_cast<size_t>(size), header.msg_flags, sender, ownUid, msg)) continue;
    emit MessageReceived(msg);
    if (self.isNull())  // a receiver of the signal destroyed this object
      return;
  }
}
