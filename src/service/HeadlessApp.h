#pragma once

#include "HeadlessService.h"

#include <QStringList>

// "elant --headless ...": the service (RunHeadless) with the program's own parts joined to it —
// the window's command-line grammar for the hosts, --record FILE, the outage and alert notices on
// the desktop, and SIGTERM/SIGINT. These parts still live with the window's code, so this file is
// built into the program, not into the service library. Returns the exit status.
int RunHeadlessApp(char* programName, const QStringList& arguments);

// The service's signals, taken first thing in main, before the echo engine, name lookups or hosts
// start: SIGTERM and SIGINT (a clean end) and SIGHUP (a reload) are caught and wait for the loop,
// so that one coming in the first moments is never the default action's end; SIGPIPE is ignored,
// so that standard output going away is a write error the service can live with. False when the
// handlers cannot be set.
bool CatchServiceSignals();
