#include "ReloadSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int ReloadPipe[2] = {-1, -1};

void OnReloadSignal(int)
{
  const int saved = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a wake-up.
  if (write(ReloadPipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

bool CatchReloadSignal()
{
  if (ReloadPipe[0] >= 0) return true;
  if (pipe2(ReloadPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnReloadSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGHUP, &action, nullptr) == 0;
}

bool InstallReloadSignal(std::function<void()> onSignal)
{
  static bool installed = false;
  if (installed || !CatchReloadSignal()) return false;
  installed = true;
  // A signal caught before now waits in the pipe: the loop reads it as soon as it runs.
  auto* notifier = new QSocketNotifier(ReloadPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
    char bytes[16];
    while (read(ReloadPipe[0], bytes, sizeof bytes) > 0) {
    }
    onSignal();
  });
  return true;
}
