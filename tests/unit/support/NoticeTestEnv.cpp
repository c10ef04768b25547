/*
 * Gives the notice tests one QCoreApplication for the whole run and a temporary runtime folder for
 * each test, along with helpers that make and count sockets.
 */
#include "NoticeTestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Socket notifiers need an application object on the main thread.
class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override { FApp = std::make_unique<QCoreApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }

private:
  // QCoreApplication keeps references to the argument count and array, so they are members that
  // outlive it. The name takes 12 characters and a terminating zero.
  int FArgc = 1;
  char FName[13] = "notice_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QCoreApplication> FApp;
};

// Runs during static initialisation, so the environment is registered before the tests start;
// GoogleTest owns and deletes the object.
[[maybe_unused]] auto* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace

void TNoticeTest::SetUp()
{
  ASSERT_TRUE(FRuntime.isValid());
  // qgetenv returns an empty array for an unset and for an empty variable, so whether it was set
  // is kept separately for TearDown.
  FHadValue = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  FSavedValue = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
}

void TNoticeTest::TearDown()
{
  if (FHadValue)
    qputenv("XDG_RUNTIME_DIR", FSavedValue);
  else
    qunsetenv("XDG_RUNTIME_DIR");
}

int TNoticeTest::SocketFileCount() const
{
  // Sockets are listed only with QDir::System.
  return static_cast<int>(QDir(Folder()).entryList({QStringLiteral("*.sock")}, QDir::AllEntries | QDir::System).size());
}

int TNoticeTest::BindSocket(const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed structure supplies.
  if (static_cast<size_t>(native.size()) >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, native.constData(), native.size());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void TNoticeTest::MakeStaleSocket(const QString& path)
{
  const int fd = BindSocket(path);
  ASSERT_GE(fd, 0) << path.toStdString();
  close(fd);
}
