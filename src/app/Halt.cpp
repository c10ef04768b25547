/*
 * Shuts down the echo engine, then logging, and leaves through std::exit, which does not unwind
 * the callers' stack.
 */
#include "Halt.h"

#include "echo/IcmpDllPing.h"
#include "support/Logging.h"

#include <cstdlib>

void Halt(int exitCode)
{
  IcmpShutdown();
  LoggingShutdown();
  std::exit(exitCode);
}
