#pragma once

#include <QStringList>

// The program without a window from its start: catches its signals first (CatchServiceSignals),
// opens the echo engine (its failure is one sentence on standard error, status 1), forbids new
// privileges when run as root, runs the service with the record file, the desktop notices and the
// quit signals joined to it (RunHeadlessApp), and closes the engine again. Both "elant --headless"
// and elant-monitor come here, after --help and --version have been answered. arguments: the
// command line without the program name, with or without "--headless". Returns the exit status.
int HeadlessMain(char* programName, const QStringList& arguments);
