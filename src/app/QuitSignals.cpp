#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

void OnQuitSignal(int signal)
{
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // Async-signal-safe; a full pipe already holds a wake-up.
  if (write(SignalPipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

bool CatchQuitSignals()
{
  if (SignalPipe[0] >= 0) return true;
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

bool InstallQuitSignals(std::function<void()> onSignal)
{
  static bool installed = false;
  if (installed || !CatchQuitSignals()) return false;
  installed = true;
  // A signal caught before now waits in the pipe: the loop reads it as soon as it runs.
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
    char bytes[16];
    while (read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    onSignal();
  });
  return true;
}
