#include "HeadlessMain.h"

#include "HeadlessApp.h"
#include "echo/Capabilities.h"
#include "echo/IcmpDllPing.h"
#include "support/Logging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int HeadlessMain(char* programName, const QStringList& arguments)
{
  // First of all, so that a signal sent as soon as the process exists is not lost.
  if (!CatchServiceSignals()) {
    std::fprintf(stderr, "elant: cannot catch SIGTERM, SIGINT and SIGHUP: %s\n", std::strerror(errno));
    return 1;
  }
  LoggingStartup();
  if (!StartEchoEngine()) {
    LoggingShutdown();
    return 1;
  }
  // The ICMP socket is open: nothing started from here on may gain privileges.
  if (!ForbidNewPrivilegesForRoot()) {
    std::fprintf(stderr, "elant: cannot set no-new-privileges: %s\n", std::strerror(errno));
    IcmpShutdown();
    LoggingShutdown();
    return 1;
  }
  const int result = RunHeadlessApp(programName, arguments);
  IcmpShutdown();
  LoggingShutdown();
  return result;
}
