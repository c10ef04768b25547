// A flood of notices from the same user must not turn into a flood of reloads: the window reloads
// its recent-host list at most once per pending notice burst, and still ends with the latest list.
#include "../../gui/FakePing.h"
#include "../../gui/PingFormProbe.h"
#include "settings/MyReg.h"
#include "settings/WinReg.h"
#include "support/InstanceNotice.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(NoticeFlood, ReloadsAreCoalescedAndTheLastListWins)
{
  QTemporaryDir store, runtime;
  qputenv("ELANT_REGISTRY_DIR", store.path().toUtf8());
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  TPingForm window({}, [] { return std::make_unique<TFakePing>(); });
  const TPingFormProbe form(window);
  const QByteArray path = QFile::encodeName(form.Notice()->SocketPath());
  ASSERT_FALSE(path.isEmpty());

  // Every reload empties the list and fills it again.
  int reloads = 0;
  QObject::connect(form.HostName()->model(), &QAbstractItemModel::rowsInserted, [&] { ++reloads; });
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("RecentHosts"), "flood.example\r\n");

  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread flooder([&] {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const TNoticeDatagram datagram{NoticeMagic, WM_RECENTHOSTSCHANGED};
    while (!stop) {
      if (sendto(fd, &datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
          sizeof datagram)
        ++sent;
      else
        std::this_thread::yield();
    }
    close(fd);
  });
  QElapsedTimer clock;
  clock.start();
  QTest::qWait(1500);
  stop = true;
  flooder.join();
  QTest::qWait(300);  // the last pending reload
  const qint64 elapsed = clock.elapsed();

  ASSERT_GT(sent.load(), 1000) << "the flood did not flood";
  EXPECT_GE(reloads, 1);
  // One reload per 100 ms at most, with one to spare for the last pending one.
  EXPECT_LE(reloads, elapsed / 100 + 2) << sent.load() << " notices gave " << reloads << " reloads";
  EXPECT_EQ(form.HostName()->count(), 1);
  EXPECT_EQ(form.HostName()->itemText(0), "flood.example");
}

}  // namespace
