#pragma once

#include <functional>

// Turns SIGHUP into a call of onSignal on the main thread's event loop: the handler only writes a
// byte to a pipe, the loop reads it. Signals that come while a reload runs give one more call, not
// one each. Call once, on the main thread, with the application object made; false when the pipe
// or the handler cannot be set up.
bool InstallReloadSignal(std::function<void()> onSignal);
