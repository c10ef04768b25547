#pragma once

// The Linux conventions beside the program's own command line. When an argument is exactly "--help"
// or "--version" (the first of them counts), prints the usage or the version to standard output and
// returns the exit status: 0, or 1 when standard output could not be written. Otherwise returns -1
// and prints nothing. main() calls this first, before any QApplication, window or ICMP socket exists;
// neither argument means anything to the switch grammar, so no other argument changes meaning.
int HandleInfoArguments(int argc, char** argv);

// The texts printed for --help and --version.
const char* UsageText();
const char* VersionText();
