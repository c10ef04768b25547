#pragma once

#include "HeadlessService.h"

#include <QStringList>

// "elant --headless ...": the service (RunHeadless) with the program's own parts joined to it —
// the window's command-line grammar for the hosts, --record FILE, the outage and alert notices on
// the desktop, and SIGTERM/SIGINT. These parts still live with the window's code, so this file is
// built into the program, not into the service library. Returns the exit status.
int RunHeadlessApp(char* programName, const QStringList& arguments);
