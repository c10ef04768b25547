#include "app/CommandLine.h"
#include "app/LinkRights.h"
#include "app/PingForm.h"
#include "app/ProgramInfo.h"
#include "app/QuitSignals.h"
#include "echo/IcmpDllPing.h"
#include "support/Logging.h"

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
  // --help and --version answer before any window or ICMP socket exists.
  const int infoResult = HandleInfoArguments(argc, argv);
  if (infoResult >= 0) return infoResult;

  // The program's own arguments are read here, and Qt is given none of them, so no argument
  // changes meaning because the toolkit claims it.
  const QStringList arguments = ArgumentsFromArgv(argc, argv);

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

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("elant"));
  QApplication::setDesktopFileName(QStringLiteral("elant"));
  SetApplicationTitle(QStringLiteral("Echolant"));

  auto* form = new TPingForm(arguments);
  // SIGTERM and SIGINT end the program as closing its window does.
  InstallQuitSignals([form] {
    form->close();
    QCoreApplication::quit();
  });
  form->show();
  const int result = app.exec();

  // The engine shuts down first (waking every request still waiting), then the window and its
  // pinger go.
  IcmpShutdown();
  delete form;
  LoggingShutdown();
  return result;
}
