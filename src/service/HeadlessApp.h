#pragma once

#include "HeadlessService.h"

#include <QStringList>

// The service (RunHeadless) with the program's own parts joined to it — the window's command-line
// grammar for the hosts, --record FILE, the outage and alert notices on the desktop, and
// SIGTERM/SIGINT — as "elant --headless" and elant-monitor run it. The echo engine must be open.
// Returns the exit status.
int RunHeadlessApp(char* programName, const QStringList& arguments);

// The service's signals, taken first thing (HeadlessMain), before the echo engine, name lookups or hosts
// start: SIGTERM and SIGINT (a clean end) and SIGHUP (a reload) are caught and wait for the loop,
// so that one coming in the first moments is never the default action's end; SIGPIPE is ignored,
// so that standard output going away is a write error the service can live with. False when the
// handlers cannot be set.
bool CatchServiceSignals();
