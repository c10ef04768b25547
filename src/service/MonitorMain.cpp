// elant-monitor: the service without a window, as "elant --headless" runs it, in a program that
// links neither Qt Widgets nor Qt Gui, for servers and user services.
#include "HeadlessMain.h"
#include "cmdline/CommandLine.h"
#include "cmdline/ProgramInfo.h"

int main(int argc, char** argv)
{
  // --help and --version answer before any socket is opened.
  const int infoResult = HandleInfoArguments(argc, argv, MonitorUsageText());
  if (infoResult >= 0) return infoResult;
  return HeadlessMain(argv[0], ArgumentsFromArgv(argc, argv));
}
