#include "app/BoardForm.h"
#include "app/PathCommandLine.h"
#include "app/PathForm.h"
#include "app/PingForm.h"
#include "app/QtMessageBox.h"
#include "cmdline/BoardCommandLine.h"
#include "cmdline/CommandLine.h"
#include "cmdline/ProgramInfo.h"
#include "echo/Capabilities.h"
#include "echo/IcmpDllPing.h"
#include "service/HeadlessMain.h"
#include "service/HeadlessService.h"
#include "service/MetricsAddress.h"
#include "service/MetricsServer.h"
#include "service/MonitorCounters.h"
#include "support/Logging.h"
#include "support/MessageBox.h"
#include "support/ProcessSignals.h"

#include <QApplication>
#include <QIcon>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The name, desktop entry and icon that task bars and docks show for every window of the program.
void SetDesktopIdentity()
{
  QApplication::setApplicationName(QStringLiteral("elant"));
  QApplication::setDesktopFileName(QStringLiteral("org.echolant.elant"));
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/elant-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
}

// A start-up failure also goes to a message box when the program runs on a display, since a
// program started from a desktop menu has nobody reading its standard error.
void ShowStartupFailure(const std::string& cause, char* programName)
{
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
  // A display named in the environment may not answer. Ending the platform list with the offscreen
  // one turns Qt's abort into a quiet fallback, where no box is shown.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};
  QApplication app(qtArgc, qtArgv);
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  SetDesktopIdentity();
  MessageBoxW(nullptr, QStringLiteral("Echolant cannot start.\n\n") + QString::fromStdString(cause),
              QStringLiteral("Echolant"), MB_OK);
}

// An option that keeps the program from starting: one line on standard error and a message box,
// then the engine shuts down.
int FailAtStart(const QString& message, int status)
{
  std::fprintf(stderr, "elant: %s\n", qUtf8Printable(message));
  MessageBoxW(nullptr, message, QStringLiteral("Echolant"), MB_OK);
  IcmpShutdown();
  LoggingShutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv)
{
  // --help and --version answer before any window or ICMP socket exists.
  const int infoResult = HandleInfoArguments(argc, argv);
  if (infoResult >= 0) return infoResult;
  // Message boxes are Qt's from here on; they show once an application object exists.
  SetMessageBoxFunc(ShowQtMessageBox);

  // The program's own arguments are read here, and Qt is given none of them, so no argument
  // changes meaning because the toolkit claims it.
  const QStringList arguments = ArgumentsFromArgv(argc, argv);

  // --headless: the monitors without a window, display or GUI platform, as elant-monitor runs them.
  if (IsHeadless(arguments)) return HeadlessMain(argv[0], arguments);

  LoggingStartup();
  std::string failure;
  if (!StartEchoEngine(&failure)) {
    ShowStartupFailure(failure, argv[0]);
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
  // A frame sends the X server a few small changed areas. Through shared memory every flush costs
  // a round trip to the server before the next paint may start; over the connection itself it
  // costs a copy of a few kilobytes. Read once as the connection opens, and not passed on to the
  // programs a link opens; a user's own setting stands.
  const bool imagesOverConnection = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (imagesOverConnection) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(qtArgc, qtArgv);
  if (imagesOverConnection) qunsetenv("QT_XCB_NO_MITSHM");
  SetDesktopIdentity();
  SetApplicationTitle(QStringLiteral("Echolant"));
  ReadEchoRepliesOnThisThread();

  // --metrics serves the window's hosts as the headless service serves its own.
  QStringList windowArguments = arguments;
  bool metrics = false;
  QHostAddress metricsAddress;
  uint16_t metricsPort = 0;
  QString metricsError;
  if (!TakeMetricsOption(windowArguments, metrics, metricsAddress, metricsPort, metricsError))
    return FailAtStart(metricsError, 2);

  // --board opens the board in place of the main window, --path HOST the path window.
  QWidget* window = nullptr;
  std::function<std::vector<THostSample>()> samples;
  QString pathHost;
  if (TakePathOption(windowArguments, pathHost)) {
    const TPathArguments given = ReadPathArguments(pathHost, windowArguments);
    auto* path = new TPathForm(given.Host, given.Size, given.IntervalMs);
    if (given.Left) path->move(*given.Left, path->y());
    if (given.Top) path->move(path->x(), *given.Top);
    path->StartClick();
    samples = [] { return std::vector<THostSample>(); };
    window = path;
  } else if (TakeBoardOption(windowArguments)) {
    auto* board = new TBoardForm(windowArguments);
    samples = [board] { return board->Model().Samples(); };
    window = board;
  } else {
    auto* form = new TPingForm(windowArguments);
    samples = [form] {
      std::vector<THostSample> hosts;
      if (!form->Monitor().Host().isEmpty()) hosts.push_back(SampleOf(form->Monitor().Host(), form->Monitor()));
      return hosts;
    };
    window = form;
  }
  std::unique_ptr<TMetricsServer> server;
  if (metrics) {
    server = std::make_unique<TMetricsServer>(
        [&samples](TExpositionFormat format) { return RenderMetrics(samples(), format); });
    if (!server->Listen(metricsAddress, metricsPort, metricsError)) {
      delete window;
      return FailAtStart(metricsError, 1);
    }
  }
  // SIGTERM and SIGINT end the program as closing its window does.
  InstallQuitSignals([window] {
    window->close();
    QCoreApplication::quit();
  });
  window->show();
  const int result = app.exec();

  // The engine shuts down first (waking every request still waiting), then the window and its
  // pingers go.
  IcmpShutdown();
  server.reset();
  TPathForm::DeleteAll();
  delete window;
  LoggingShutdown();
  return result;
}
