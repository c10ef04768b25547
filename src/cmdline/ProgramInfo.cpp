/*
 * Holds the help and version texts and prints one of them when the arguments ask for it.
 * HandleInfoArguments looks for the two options and passes the chosen text to PrintToStdout, whose
 * result becomes its own. A caller goes on only when it gets -1 and otherwise ends with the number
 * returned as its exit status, so the call belongs before anything is started that would need
 * shutting down.
 */
#include "cmdline/ProgramInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef ELANT_VERSION
#error "ELANT_VERSION must be defined by the build (the CMake project version)"
#endif

namespace {

// Writes text and flushes, so a full disk or a closed pipe is noticed here and not lost at exit.
int PrintToStdout(const char* text)
{
  // The flush runs only if fputs succeeded, and nothing comes between the failing call and the
  // read of errno, so the message names that call's cause.
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "elant: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

const char* UsageText()
{
  // The compiler joins these pieces into one literal, so each line needs its own \n, and the
  // caller gets a pointer that stays valid and must not be freed. The text is bound to nothing in
  // the code: the one second after HOST and the 1 for a bare -a, for instance, are set in
  // ProcessParam, and a change there has to be repeated here by hand.
  return "Usage: elant [HOST] [SWITCH]...\n"
         "       elant --board [HOST]... [SWITCH]...\n"
         "       elant --path HOST [-i:INTERVAL] [-s:SIZE]\n"
         "       elant --headless [--path] [--metrics [ADDR:]PORT] [HOST [SWITCH]...]...\n"
         "Pings HOST (a host name, dotted IPv4 or IPv6 address) with ICMP echo requests and shows the replies,\n"
         "round-trip times and loss.\n"
         "\n"
         "Arguments are read in order; a later one overrides what an earlier one set.\n"
         "  HOST          ping HOST, starting by itself after one second\n"
         "  -h:HOST       the host to ping (does not start by itself)\n"
         "  -s:SIZE       packet size in bytes\n"
         "  -i:INTERVAL   send interval in milliseconds\n"
         "  -a:SECONDS    start by itself after SECONDS seconds (no value: 1; 0 or less: never)\n"
         "  -p:NAME       load the profile NAME: host, size, interval and auto-start delay\n"
         "  -x:LEFT       window position from the left edge of the screen, in pixels\n"
         "  -y:TOP        window position from the top edge of the screen, in pixels\n"
         "  --record FILE append one CSV line per request to FILE (also --record=FILE)\n"
         "  --board       open the board: every HOST (and -p profile) a row, side by side\n"
         "  --path HOST   open the path window: every hop to HOST traced over time (also --path=HOST)\n"
         "  --headless    run without a window: every HOST, or the board's saved rows; events on stdout\n"
         "  --path        with --headless: trace the path to every host too, hop by hop\n"
         "  --metrics [ADDR:]PORT  serve Prometheus metrics at /metrics (127.0.0.1 unless ADDR)\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "A switch begins with \"-\" or \"/\", its letter may be upper or lower case, and the \":\" is\n"
         "optional: -s:64, -s64 and /S:64 are the same. Note that -h is the host, not help.\n"
         "\n"
         "Profiles are machine-wide settings, stored in /etc/elant/ (or in $ELANT_REGISTRY_DIR when set)\n"
         "under the key HKLM\\Software\\Hollin\\Elant\\Profiles\\NAME with the values HostName (REG_SZ),\n"
         "Size, Interval and AutoStart (REG_DWORD). The program only reads them; create one as root with\n"
         "elant-reg, for example:\n"
         "  elant-reg add 'HKLM\\Software\\Hollin\\Elant\\Profiles\\lab' /v HostName /t REG_SZ /d 127.0.0.1\n"
         "  elant-reg add 'HKLM\\Software\\Hollin\\Elant\\Profiles\\lab' /v AutoStart /t REG_DWORD /d 3\n"
         "and use it with: elant -p:lab\n";
}

const char* MonitorUsageText()
{
  // Leaves out -a, -x and -y, which UsageText lists. A change to a switch that both texts describe
  // has to be made in each of them.
  return "Usage: elant-monitor [--path] [--metrics [ADDR:]PORT] [--record FILE] [HOST [SWITCH]...]...\n"
         "Watches every HOST (a host name, dotted IPv4 or IPv6 address) with ICMP echo requests, without a\n"
         "window, as elant --headless does; without hosts, the rows saved on elant's board. Writes one\n"
         "line per outage, alert and minute to standard output; problems go to standard error. SIGHUP reads\n"
         "the alert rules (and the board's rows) again; SIGTERM and SIGINT end it with status 0.\n"
         "\n"
         "  -h:HOST       a host to watch, as HOST\n"
         "  -s:SIZE       packet size in bytes for the hosts given (default 64)\n"
         "  -i:INTERVAL   send interval in milliseconds for the hosts given (default 1000)\n"
         "  -p:NAME       watch the host of the profile NAME, with its own size and interval\n"
         "  --record FILE append one CSV line per request to FILE (also --record=FILE)\n"
         "  --path        trace the path to every host too, hop by hop\n"
         "  --metrics [ADDR:]PORT  serve Prometheus metrics at /metrics (127.0.0.1 unless ADDR)\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "A switch begins with \"-\" or \"/\", its letter may be upper or lower case, and the \":\" is\n"
         "optional: -s:64, -s64 and /S:64 are the same. See elant-monitor(1).\n";
}

const char* VersionText()
{
  // ELANT_VERSION has to be defined as a quoted string, since it is joined with its neighbours at
  // compile time; a bare 1.2 would not compile.
  return "Echolant " ELANT_VERSION "\n";
}

int HandleInfoArguments(int argc, char** argv, const char* usage)
{
  if (argv == nullptr) return -1;
  // Starts at 1 to pass over the program name. The first match in order wins, so "--version
  // --help" prints the version, and the arguments around it do not matter: "-h:lab --help" prints
  // the help. Only the exact words count, which leaves -h free to name the host.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return PrintToStdout(usage);
    if (std::strcmp(argv[i], "--version") == 0) return PrintToStdout(VersionText());
  }
  // PrintToStdout returns just 0 or 1, so -1 cannot be mistaken for an exit status.
  return -1;
}
