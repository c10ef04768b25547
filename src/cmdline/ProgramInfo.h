#pragma once

// The texts printed for --help (elant's, elant-monitor's) and --version (both programs').
const char* UsageText();
const char* MonitorUsageText();
const char* VersionText();

// The Linux conventions beside the program's own command line. When an argument is exactly "--help"
// or "--version" (the first of them counts), prints usage or the version to standard output and
// returns the exit status: 0, or 1 when standard output could not be written. Otherwise returns -1
// and prints nothing. main() calls this first, before any QApplication, window or ICMP socket exists;
// neither argument means anything to the switch grammar, so no other argument changes meaning.
int HandleInfoArguments(int argc, char** argv, const char* usage = UsageText());
