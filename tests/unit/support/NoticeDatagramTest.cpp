/*
 * Tests which datagrams on a Unix socket count as notices between instances of one user. A table
 * drives AcceptNoticeDatagram by itself with chosen lengths, flags and senders. Two further tests
 * send real datagrams to a listening TInstanceNotice, where the kernel supplies the length and the
 * credentials. There the unwanted datagrams go first and a valid one last: once the valid one is
 * reported, the earlier ones have been read, and a signal count of one shows they were dropped.
 */
#include "NoticeTestEnv.h"
#include "support/InstanceNotice.h"

#include <QFile>
#include <QSignalSpy>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TFilterCase {
  const char* Name;
  QByteArray Bytes;
  size_t Size;  // the length recvmsg reports, which can exceed the bytes held
  int Flags;
  bool HasSender;
  uid_t SenderUid;
  bool Accepted;
  // Compared just for accepted rows; the 0 in the rejected ones is not looked at.
  uint32_t Msg;
};

// gtest finds this by argument lookup; without it a failing case would be printed as the raw bytes
// of the struct.
void PrintTo(const TFilterCase& c, std::ostream* os)
{
  *os << c.Name;
}

// Copies the struct as it lies in memory, in the machine's byte order, which is enough since a
// Unix socket stays on one host.
QByteArray Datagram(uint32_t magic, uint32_t msg)
{
  const TNoticeDatagram datagram{magic, msg};
  return QByteArray(reinterpret_cast<const char*>(&datagram), sizeof datagram);
}

// Handed to the filter as the receiver's uid, so the table does not depend on who runs the tests.
constexpr uid_t Own = 1000;
const QByteArray Good = Datagram(NoticeMagic, WM_RECENTHOSTSCHANGED);

class TNoticeFilterTest : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(TNoticeFilterTest, AcceptsOnlyWholeNoticesOfTheSameUser)
{
  const TFilterCase& c = GetParam();
  QByteArray buffer = c.Bytes;
  // The buffer always has room for a whole datagram, and a short one is announced through c.Size
  // alone. MagicOnly, for example, reports 4 bytes in a buffer of 8.
  buffer.resize(std::max<qsizetype>(buffer.size(), sizeof(TNoticeDatagram)));
  // The fields are pid, uid and gid; the uid is the one that varies between rows.
  const ucred sender{4242, c.SenderUid, 100};
  uint32_t msg = 0xDEADBEEF;
  EXPECT_EQ(AcceptNoticeDatagram(buffer.constData(), c.Size, c.Flags, c.HasSender ? &sender : nullptr, Own, msg),
            c.Accepted);
  // A rejected datagram must leave the output as it was, hence the recognisable start value.
  EXPECT_EQ(msg, c.Accepted ? c.Msg : 0xDEADBEEF);
}

// Sizes 7 and 9 enclose the one valid length, 8. The two truncation rows carry a perfect notice,
// so the flag alone has to reject them. Root is refused like any other foreign uid.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, TNoticeFilterTest,
    ::testing::Values(TFilterCase{"Notice", Good, 8, 0, true, Own, true, 1025},
                      TFilterCase{"OtherNumberPassesThrough", Datagram(NoticeMagic, 7), 8, 0, true, Own, true, 7},
                      TFilterCase{"Empty", QByteArray(), 0, 0, true, Own, false, 0},
                      TFilterCase{"MagicOnly", Good.left(4), 4, 0, true, Own, false, 0},
                      TFilterCase{"OneByteShort", Good.left(7), 7, 0, true, Own, false, 0},
                      TFilterCase{"Longer", Good + "x", 9, 0, true, Own, false, 0},
                      TFilterCase{"Truncated", Good, 8, MSG_TRUNC, true, Own, false, 0},
                      TFilterCase{"ControlTruncated", Good, 8, MSG_CTRUNC, true, Own, false, 0},
                      TFilterCase{"WrongMagic", Datagram(NoticeMagic ^ 1, 1025), 8, 0, true, Own, false, 0},
                      TFilterCase{"ByteSwappedMagic", Datagram(__builtin_bswap32(NoticeMagic), 1025), 8, 0, true, Own,
                                  false, 0},
                      TFilterCase{"NoCredentials", Good, 8, 0, false, Own, false, 0},
                      TFilterCase{"OtherUser", Good, 8, 0, true, Own + 1, false, 0},
                      TFilterCase{"Root", Good, 8, 0, true, 0, false, 0}),
    [](const ::testing::TestParamInfo<TFilterCase>& testInfo) { return std::string(testInfo.param.Name); });

// A plain socket connected to Path, as any process of the user could make.
int ConnectTo(const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than sun_path; the zeroed struct then supplies the terminator.
  memcpy(addr.sun_path, native.constData(), native.size());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The same filter on a real socket: what arrives must be read with its real length and the
// sender's credentials, or the wrong datagrams slip through or the right one is lost.
TEST_F(TNoticeTest, ListenerIgnoresMalformedDatagramsOnTheWire)
{
  TInstanceNotice receiver;
  ASSERT_TRUE(receiver.Listen());
  QSignalSpy spy(&receiver, &TInstanceNotice::MessageReceived);
  const int fd = ConnectTo(receiver.SocketPath());
  ASSERT_GE(fd, 0);
  // Too short, too long, the right length with a wrong magic, and 64 bytes of filler.
  const QByteArray junk[] = {Good.left(4), Good + "extra", Datagram(0, 1025), QByteArray(64, '\xff')};
  for (const QByteArray& bytes : junk) ASSERT_EQ(send(fd, bytes.constData(), bytes.size(), 0), bytes.size());
  const QByteArray last = Datagram(NoticeMagic, 1234);
  ASSERT_EQ(send(fd, last.constData(), last.size(), 0), last.size());
  close(fd);

  ASSERT_TRUE(spy.wait(5000));
  // wait() returns at the first signal, so pending events are run once more to let a surplus one
  // show up in the count.
  QCoreApplication::processEvents();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<uint32_t>(), 1234u);
}

TEST_F(TNoticeTest, ListenerIgnoresNoticesOfAnotherUser)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  TInstanceNotice receiver;
  ASSERT_TRUE(receiver.Listen());
  QSignalSpy spy(&receiver, &TInstanceNotice::MessageReceived);

  // The socket reaches the private folder as root; the child then sends a well-formed notice
  // through it as nobody, and the kernel reports nobody as the sender.
  const int foreignFd = ConnectTo(receiver.SocketPath());
  ASSERT_GE(foreignFd, 0);
  // A number of its own, so that a foreign notice that got through would be recognisable by its
  // value.
  const QByteArray foreign = Datagram(NoticeMagic, 666);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The groups go first, because a process that has given up root may no longer change them.
    // Codes 1 and 2 tell a failed change of identity from a failed send.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
    _exit(send(foreignFd, foreign.constData(), foreign.size(), 0) == foreign.size() ? 0 : 2);
  }
  close(foreignFd);
  int status = 0;
  // Waiting here puts the foreign datagram in the queue ahead of the valid one sent next.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  const int fd = ConnectTo(receiver.SocketPath());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, Good.constData(), Good.size(), 0), Good.size());
  close(fd);
  ASSERT_TRUE(spy.wait(5000));
  QCoreApplication::processEvents();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<uint32_t>(), WM_RECENTHOSTSCHANGED);
}

}  // namespace
