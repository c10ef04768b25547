#pragma once

#include <functional>

// Turns SIGTERM and SIGINT into a call of onSignal on the main thread's event loop, so that the
// program can end as it does when its window is closed. The signal handler itself only writes to
// a pipe. After the first signal the default action is back: a second one ends the process at
// once should the clean ending hang. Call once, on the main thread, with the application object
// made; false when the pipe or the handlers cannot be set up.
bool InstallQuitSignals(std::function<void()> onSignal);
// Catches SIGTERM and SIGINT now, before there is an application object or anything to call: a
// signal that comes meanwhile waits until InstallQuitSignals hands it on. InstallQuitSignals
// does this itself when it has not been done.
bool CatchQuitSignals();
