#pragma once

#include <functional>

// Turns SIGHUP into a call of onSignal on the main thread's event loop: the handler only writes a
// byte to a pipe, the loop reads it. Signals that come while a reload runs give one more call, not
// one each. Call once, on the main thread, with the application object made; false when the pipe
// or the handler cannot be set up.
bool InstallReloadSignal(std::function<void()> onSignal);
// Catches SIGHUP now, before there is an application object or anything to call: a signal that
// comes meanwhile waits until InstallReloadSignal hands it on (one reload as the loop starts).
bool CatchReloadSignal();
