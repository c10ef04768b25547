#include "HeadlessService.h"

#include "AlertRule.h"
#include "HeadlessRunner.h"
#include "MetricsAddress.h"
#include "MetricsServer.h"
#include "PathMetrics.h"
#include "PathRunner.h"
#include "ServiceSettings.h"
#include "UnwaitedWriter.h"
#include "echo/IcmpDllPing.h"
#include "support/ProcessSignals.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

const QString HeadlessOption = QStringLiteral("--headless");

void WriteProblem(const QString& message)
{
  std::fprintf(stderr, "elant: %s\n", qUtf8Printable(message));
  std::fflush(stderr);
}

// The settings with their problems told; false (told too) when they cannot be read now.
bool ReadSettings(bool withRows, TServiceSettings& settings)
{
  QString error;
  if (!ReadServiceSettings(withRows, settings, error)) {
    WriteProblem(error + QStringLiteral(": the hosts and alert rules stay as they were"));
    return false;
  }
  for (const QString& problem : settings.Problems) WriteProblem(problem);
  return true;
}

}  // namespace

bool IsHeadless(const QStringList& arguments)
{
  return arguments.contains(HeadlessOption);
}

int RunHeadless(char* programName, QStringList arguments, const THeadlessSetUp& setUp)
{
  arguments.removeAll(HeadlessOption);
  const bool tracePaths = TakePathOption(arguments);
  QString error;
  bool metrics = false;
  QHostAddress metricsAddress;
  uint16_t metricsPort = 0;
  if (!TakeMetricsOption(arguments, metrics, metricsAddress, metricsPort, error)) {
    WriteProblem(error);
    return 2;
  }

  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  ReadEchoRepliesOnThisThread();

  THeadlessRunner runner;
  runner.OnLine = [outputGone = false](const QString& line) mutable {
    if (outputGone) return;
    const QByteArray bytes = (line + u'\n').toUtf8();
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0)
      return;
    // Whoever read standard output is gone (a pipe's reader ended, a journal went away): the
    // service goes on without it, as its events still reach the history (and the journal through
    // standard error), and says so once.
    const int writeError = errno;
    outputGone = true;
    WriteProblem(QStringLiteral("standard output cannot be written (%1): event lines are no longer written there")
                     .arg(QString::fromLocal8Bit(std::strerror(writeError))));
  };
  runner.OnProblem = WriteProblem;
  // What alert commands write goes to standard error, beside the service's own problems, so that
  // standard output keeps only the event lines; never waiting for a slow reader (what does not fit
  // is dropped and counted), so that a command's flood cannot hold up the service.
  auto commandOutput = std::make_shared<TUnwaitedWriter>(STDERR_FILENO);
  runner.Commands().OnOutput = [commandOutput](const QByteArray& bytes) { commandOutput->Write(bytes); };

  // With --path, the hosts' paths are traced beside their monitors; their lines go the same way.
  TPathRunner paths;
  paths.OnLine = [&runner](const QString& line) { runner.OnLine(line); };
  paths.OnProblem = WriteProblem;
  paths.OnTraceBegun = [&runner](TPathTarget& target, const QString& host) {
    if (runner.OnPathTrace) runner.OnPathTrace(target, host, {});
  };
  // A raised alert traces the host's path for a while, unless --path traces it already.
  runner.Traces().ProberFactory = EngineProberFor;
  runner.Traces().TracedElsewhere = [&paths, tracePaths](const QString& host) {
    return tracePaths && paths.TargetOf(host) != nullptr;
  };

  std::unique_ptr<TMetricsServer> server;
  if (metrics) {
    server = std::make_unique<TMetricsServer>([&runner, &paths](TExpositionFormat format) {
      return WithPathMetrics(RenderMetrics(runner.Samples(), format), paths.Samples(), format);
    });
    if (!server->Listen(metricsAddress, metricsPort, error)) {
      WriteProblem(error);
      return 1;
    }
  }

  std::vector<THostSpec> hosts;
  const auto quit = [&runner] {
    runner.StopAll();
    QCoreApplication::quit();
  };
  if (setUp && !setUp(runner, arguments, hosts, quit, error)) {
    WriteProblem(error);
    return 2;
  }
  const bool fromBoard = hosts.empty();
  TServiceSettings settings;
  if (ReadSettings(fromBoard, settings)) {
    if (fromBoard) hosts = settings.Hosts;
  }
  if (hosts.empty()) WriteProblem(QStringLiteral("no hosts to watch: name them, or save board rows and send SIGHUP"));

  runner.SetRules(settings.Rules);
  runner.SetHosts(hosts);
  if (tracePaths) paths.SetHosts(hosts);
  InstallReloadSignal([&runner, &paths, fromBoard, tracePaths] {
    // Settings that cannot be read now change nothing: the hosts and rules of the last good read
    // stay, with their counters, states and runs.
    TServiceSettings again;
    if (!ReadSettings(fromBoard, again)) return;
    runner.SetRules(again.Rules);
    if (!fromBoard) return;
    runner.SetHosts(again.Hosts);
    if (tracePaths) paths.SetHosts(again.Hosts);
  });
  if (server) {
    const QString host = metricsAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + metricsAddress.toString() + u']'
                             : metricsAddress.toString();
    WriteProblem(QStringLiteral("metrics at http://%1:%2/metrics").arg(host).arg(server->Port()));
  }
  const int result = QCoreApplication::exec();
  paths.StopAll();
  runner.StopAll();
  runner.Traces().TracedElsewhere = {};
  return result;
}
