#pragma once

#include <functional>

// The signals the program acts on, in one place: SIGTERM and SIGINT end it, SIGHUP reloads. Each
// becomes a call on the main thread's event loop; the handler itself only marks the signal and
// writes a wake-up byte to one pipe that the loop reads.

// Catches SIGTERM and SIGINT now, before there is an application object or anything to call: a
// signal that comes meanwhile waits until InstallQuitSignals hands it on. After the first of
// them the default action is back: a second one ends the process at once should the clean ending
// hang. False when the pipe or the handlers cannot be set up.
bool CatchQuitSignals();
// The same for SIGHUP; signals that come before InstallReloadSignal give one reload as the loop
// starts.
bool CatchReloadSignal();

// SIGTERM and SIGINT call onSignal, so that the program can end as it does when its window is
// closed; catches them first where CatchQuitSignals has not. Call once, on the main thread, with
// the application object made; false when the signals cannot be caught or already have a
// function.
bool InstallQuitSignals(std::function<void()> onSignal);

// SIGHUP calls onSignal. Signals that come while a reload runs give one more call, not one each;
// none comes once a quit signal has been seen. As InstallQuitSignals otherwise.
bool InstallReloadSignal(std::function<void()> onSignal);
