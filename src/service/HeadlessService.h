#pragma once

#include "HostSpec.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class THeadlessRunner;

// What the program adds to the service once the application object and the runner exist, before
// any host starts: it reads the hosts from the arguments left (the window's grammar), hooks its
// own parts into the runner (record file, desktop notices) and arranges for SIGTERM and SIGINT to
// call quit. False, with a one-line reason in error, ends the start-up.
using THeadlessSetUp = std::function<bool(THeadlessRunner& runner, const QStringList& arguments,
                                          std::vector<THostSpec>& hosts, std::function<void()> quit, QString& error)>;

// The program without a window ("elant --headless [--metrics [ADDR:]PORT] [HOST...]"): a Qt core
// application, no display, the monitors of the hosts named or else of the board's saved rows.
// Event lines go to standard output, problems to standard error. SIGHUP reads the alert rules
// again, and the board's rows when the hosts came from there. Returns the exit status: 0 after
// SIGTERM or SIGINT, 2 for a command-line error, 1 when the metrics address cannot be served.
// The echo engine must be started; its replies are read on this thread.
int RunHeadless(char* programName, QStringList arguments, const THeadlessSetUp& setUp);

// Whether the arguments ask for the program without a window.
bool IsHeadless(const QStringList& arguments);
