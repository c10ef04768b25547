#include "NoticeTestEnv.h"
#include "support/InstanceNotice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t MessageAt(const QSignalSpy& spy, int i)
{
  return spy.at(i).at(0).value<uint32_t>();
}

// Lets queued datagrams reach their notifiers, so that a notice that should not come has had
// its chance to.
void Settle()
{
  QTest::qWait(100);
}

TEST_F(TNoticeTest, EveryOtherCopyGetsTheNoticeButNotTheSender)
{
  TInstanceNotice sender, first, second;
  ASSERT_TRUE(sender.Listen());
  ASSERT_TRUE(first.Listen());
  ASSERT_TRUE(second.Listen());
  EXPECT_NE(first.SocketPath(), second.SocketPath());
  EXPECT_NE(sender.SocketPath(), first.SocketPath());
  QSignalSpy senderSpy(&sender, &TInstanceNotice::MessageReceived);
  QSignalSpy firstSpy(&first, &TInstanceNotice::MessageReceived);
  QSignalSpy secondSpy(&second, &TInstanceNotice::MessageReceived);

  EXPECT_EQ(sender.NotifyOtherInstances(WM_RECENTHOSTSCHANGED), 2);
  ASSERT_TRUE(firstSpy.size() > 0 || firstSpy.wait(5000));
  ASSERT_TRUE(secondSpy.size() > 0 || secondSpy.wait(5000));
  Settle();
  ASSERT_EQ(firstSpy.size(), 1);
  ASSERT_EQ(secondSpy.size(), 1);
  EXPECT_EQ(MessageAt(firstSpy, 0), 1025u);
  EXPECT_EQ(MessageAt(secondSpy, 0), 1025u);
  EXPECT_EQ(senderSpy.size(), 0);
}

TEST_F(TNoticeTest, ACopyAloneSendsNothing)
{
  TInstanceNotice alone;
  ASSERT_TRUE(alone.Listen());
  QSignalSpy spy(&alone, &TInstanceNotice::MessageReceived);
  EXPECT_EQ(alone.NotifyOtherInstances(WM_RECENTHOSTSCHANGED), 0);
  Settle();
  EXPECT_EQ(spy.size(), 0);
}

TEST_F(TNoticeTest, AnEndedCopyRemovesItsSocket)
{
  TInstanceNotice sender;
  ASSERT_TRUE(sender.Listen());
  auto ended = std::make_unique<TInstanceNotice>();
  ASSERT_TRUE(ended->Listen());
  const QString path = ended->SocketPath();
  ASSERT_TRUE(QFileInfo::exists(path));
  ended.reset();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(sender.NotifyOtherInstances(WM_RECENTHOSTSCHANGED), 0);
}

// Only stale sockets of our own user are removed; whatever else lies in the folder is neither
// sent to nor touched, and a symbolic link is not followed to a live socket.
TEST_F(TNoticeTest, SendingCleansUpStaleSocketsAndTouchesNothingElse)
{
  TInstanceNotice sender, receiver;
  ASSERT_TRUE(sender.Listen());
  ASSERT_TRUE(receiver.Listen());
  QSignalSpy spy(&receiver, &TInstanceNotice::MessageReceived);

  const QString stale = Folder() + QStringLiteral("/99999-stale.sock");
  MakeStaleSocket(stale);
  const QString notASocket = Folder() + QStringLiteral("/file.sock");
  {
    QFile file(notASocket);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString folderNamedLikeASocket = Folder() + QStringLiteral("/dir.sock");
  ASSERT_TRUE(QDir().mkdir(folderNamedLikeASocket));
  const QString link = Folder() + QStringLiteral("/link.sock");
  ASSERT_TRUE(QFile::link(receiver.SocketPath(), link));
  // A stale socket without the name of ours is not ours to remove.
  const QString otherName = Folder() + QStringLiteral("/other-program");
  MakeStaleSocket(otherName);
  // Another user's sockets, one stale and one live, are neither removed nor sent to.
  QString foreign;
  int foreignLive = -1;
  if (geteuid() == 0) {
    foreign = Folder() + QStringLiteral("/nobody.sock");
    MakeStaleSocket(foreign);
    ASSERT_EQ(lchown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    const QString live = Folder() + QStringLiteral("/nobody-live.sock");
    foreignLive = BindSocket(live);
    ASSERT_GE(foreignLive, 0);
    ASSERT_EQ(lchown(QFile::encodeName(live).constData(), 65534, 65534), 0);
  }

  EXPECT_EQ(sender.NotifyOtherInstances(WM_RECENTHOSTSCHANGED), 1);
  if (foreignLive >= 0) {
    char byte;
    EXPECT_EQ(recv(foreignLive, &byte, 1, MSG_DONTWAIT), -1);
    close(foreignLive);
  }
  EXPECT_FALSE(QFileInfo::exists(stale));
  for (const QString& kept : {notASocket, folderNamedLikeASocket, otherName, foreign, receiver.SocketPath()}) {
    if (!kept.isEmpty()) {
      EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    }
  }
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  ASSERT_TRUE(spy.size() > 0 || spy.wait(5000));
  Settle();
  EXPECT_EQ(spy.size(), 1);
}

// A receiver that takes no datagrams fills its queue; the sender goes on without blocking and
// the receiver still gets what was queued once it reads.
TEST_F(TNoticeTest, AFullReceiverDoesNotBlockTheSender)
{
  TInstanceNotice sender, receiver;
  ASSERT_TRUE(sender.Listen());
  ASSERT_TRUE(receiver.Listen());
  QSignalSpy spy(&receiver, &TInstanceNotice::MessageReceived);
  int delivered = 0;
  int i = 0;
  for (; i < 100000; ++i) {
    const int n = sender.NotifyOtherInstances(WM_RECENTHOSTSCHANGED);
    if (n == 0) break;
    delivered += n;
  }
  ASSERT_LT(i, 100000) << "the receiver's queue never filled";
  ASSERT_GT(delivered, 0);
  EXPECT_TRUE(QFileInfo::exists(receiver.SocketPath())) << "a busy receiver is not stale";
  for (int tries = 0; tries < 200 && spy.size() < delivered; ++tries) QTest::qWait(10);
  EXPECT_EQ(spy.size(), delivered);
}

}  // namespace
