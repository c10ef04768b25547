#pragma once

#include "echo/IcmpSocket.h"

// The main of a test program whose tests need a test host: when wantHost, the process first enters
// a test host of its own (the datagram socket allowed, or only the raw one) and opens the echo
// engine there as the program does at start-up, replies read by this thread's loop; then every
// test runs. Returns the tests' result, or 77 (CTest: skipped) when a host was wanted but cannot be
// had here and nothing failed. Call with the Qt application object made and GoogleTest set up.
int RunTestsInTestHost(bool wantHost, TIcmpSocketKind kind);
