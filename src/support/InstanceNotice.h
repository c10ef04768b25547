#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

class QSocketNotifier;

constexpr uint32_t WM_USER = 0x400;
constexpr uint32_t WM_RECENTHOSTSCHANGED = WM_USER + 1;  // 1025

// The datagram one copy sends to another: a fixed magic, then the message number, both in the
// host's byte order (sender and receiver always share the machine).
struct TNoticeDatagram {
  uint32_t Magic;
  uint32_t Msg;
};
constexpr uint32_t NoticeMagic = 0x544E4C45;  // "ELNT" in memory on little-endian hosts

// Decides whether a received datagram is a notice to act on. Size is the datagram's real length
// (recvmsg with MSG_TRUNC), flags the msghdr's msg_flags, sender the SCM_CREDENTIALS that came
// with it (null when none did). Only an untruncated datagram of exactly the notice's size with
// the magic, sent by ownUid, is accepted; Msg then receives its message number.
bool AcceptNoticeDatagram(const void* data, size_t size, int flags, const ucred* sender, uid_t ownUid, uint32_t& msg);

// Notices between the running copies of the program: each main window owns one Unix datagram
// socket in a private per-user folder, and posting a notice sends one datagram to every other
// socket there. Sending never blocks and needs no reply; a socket whose listener is gone is
// removed by the first copy that finds it.
class TInstanceNotice : public QObject {
  Q_OBJECT
public:
  explicit TInstanceNotice(QObject* parent = nullptr);
  ~TInstanceNotice() override;  // closes and unlinks its own socket
  TInstanceNotice(const TInstanceNotice&) = delete;
  TInstanceNotice& operator=(const TInstanceNotice&) = delete;

  // Creates the folder when missing (mode 0700) and opens this copy's socket in it. False, with
  // one message on standard error, when the folder is not a real directory owned by this user
  // with mode 0700 or the socket cannot be made; the object then neither sends nor receives.
  bool Listen();

  // Sends one datagram carrying Msg to every other copy's socket and returns how many took it.
  // Never sends to this object's own socket; sends nothing unless Listen succeeded.
  int NotifyOtherInstances(uint32_t msg);

  // $XDG_RUNTIME_DIR/elant/ when that variable holds an absolute path, else /tmp/elant-<uid>/.
  static QString FolderPath();

  // The path of this object's socket; empty until Listen succeeds.
  QString SocketPath() const;

signals:
  void MessageReceived(uint32_t msg);  // on the thread that owns this object, once per accepted datagram

private:
  void ReadDatagrams();
  void RemoveStaleSocket(const QByteArray& path, const struct stat& seen) const;

  int FSocket = -1;
  QByteArray FFolder;      // file-system encoding, with the trailing slash
  QByteArray FSocketName;  // file name of our own socket in FFolder
  QSocketNotifier* FNotifier = nullptr;
};
