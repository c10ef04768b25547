#include "ProcessSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set by the handler, taken by the loop. A flag per kind rather than the byte's value tells the
// loop what came, so that a pipe filled by a flood of SIGHUP can never swallow a SIGTERM: the
// bytes only wake the loop.
std::atomic<bool> QuitPending{false};
std::atomic<bool> ReloadPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

int SignalPipe[2] = {-1, -1};
bool QuitCaught = false;
bool ReloadCaught = false;
std::function<void()> OnQuit;
std::function<void()> OnReload;
QPointer<QSocketNotifier> Notifier;

void Wake()
{
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a wake-up.
  if (write(SignalPipe[1], &byte, 1) < 0) {
  }
}

void OnSignal(int signal)
{
  const int saved = errno;
  (signal == SIGHUP ? ReloadPending : QuitPending).store(true);
  Wake();
  errno = saved;
}

// A signal whose function is not installed yet stays pending for it.
void TakeSignals()
{
  char bytes[64];
  while (read(SignalPipe[0], bytes, sizeof bytes) > 0) {
  }
  if (QuitPending.load()) {
    // A reload after the quit would only start what the ending is about to stop.
    ReloadPending.store(false);
    if (OnQuit && QuitPending.exchange(false)) OnQuit();
    return;
  }
  if (OnReload && ReloadPending.exchange(false)) OnReload();
}

bool OpenSignalPipe()
{
  return SignalPipe[0] >= 0 || pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

// The loop's reader of the pipe, made once there is a loop; a signal that came before it is
// handed on as the loop runs.
void WatchSignalPipe()
{
  if (!Notifier) {
    Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, TakeSignals);
  }
  if (QuitPending.load() || ReloadPending.load()) Wake();
}

bool Catch(int signal, int flags)
{
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | flags;
  return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

bool CatchQuitSignals()
{
  if (QuitCaught) return true;
  QuitCaught = OpenSignalPipe() && Catch(SIGTERM, SA_RESETHAND) && Catch(SIGINT, SA_RESETHAND);
  return QuitCaught;
}

bool CatchReloadSignal()
{
  if (ReloadCaught) return true;
  ReloadCaught = OpenSignalPipe() && Catch(SIGHUP, 0);
  return ReloadCaught;
}

bool InstallQuitSignals(std::function<void()> onSignal)
{
  if (OnQuit || !CatchQuitSignals()) return false;
  OnQuit = std::move(onSignal);
  WatchSignalPipe();
  return true;
}

bool InstallReloadSignal(std::function<void()> onSignal)
{
  if (OnReload || !CatchReloadSignal()) return false;
  OnReload = std::move(onSignal);
  WatchSignalPipe();
  return true;
}
