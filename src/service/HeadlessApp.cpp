#include "HeadlessApp.h"

#include "HeadlessRunner.h"
#include "HeadlessService.h"
#include "HostSpec.h"
#include "cmdline/BoardCommandLine.h"
#include "cmdline/CommandLine.h"
#include "history/HistoryStore.h"
#include "report/DesktopNotifications.h"
#include "settings/MyReg.h"
#include "settings/SettingsKeys.h"
#include "support/ProcessSignals.h"

#include <csignal>
#include <cstdio>
#include <memory>

bool CatchServiceSignals()
{
  // Blocked while the handlers go in one by one, so that whoever sees one of them caught (a
  // service manager, a test reading /proc) may send any of the three.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  const bool caught = CatchQuitSignals() && CatchReloadSignal() && std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return caught;
}

int RunHeadlessApp(char* programName, const QStringList& arguments)
{
  QStringList rest = arguments;
  QString recordFile;
  QString error;
  if (!TakeRecordOption(rest, recordFile, error)) {
    std::fprintf(stderr, "elant: %s\n", qUtf8Printable(error));
    return 2;
  }
  const auto setUp = [&](THeadlessRunner& runner, const QStringList& left, std::vector<THostSpec>& hosts,
                         std::function<void()> quit, QString& failure) {
    // Held only by the runner's hooks, so that it goes with the runner, before the application
    // object and its bus connections.
    auto desktop = std::make_shared<TDesktopNotifications>();
    // The board's grammar: -s and -i apply to every host given, a profile's row keeps its own.
    hosts = HostsOf(ReadBoardArguments(left).Rows);
    if (!InstallQuitSignals(std::move(quit))) {
      failure = QStringLiteral("cannot catch SIGTERM and SIGINT");
      return false;
    }
    runner.OnNotify = [desktop](const QString& summary, const QString& body) { desktop->Notify(summary, body); };
    const bool notifyOutages = ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, NotifyOnOutageValue, 1) != 0;
    // Outage notices, the record file and the history of every host, as the windows have them.
    runner.Sinks.NotifyOutages = notifyOutages;
    runner.Sinks.OnOutageNotice = [desktop](const QString& summary, const QString& body) {
      desktop->Notify(summary, body);
    };
    // Every host records to the one writer of the file: a reason it cannot be opened or written is
    // told once, not per host.
    if (!recordFile.isEmpty()) {
      auto toldRecordError = std::make_shared<QString>();
      runner.Sinks.RecordFile = recordFile;
      runner.Sinks.OnRecordProblem = [toldRecordError](const QString& message) {
        if (message == *toldRecordError) return;
        std::fprintf(stderr, "elant: %s\n", qUtf8Printable(message));
        *toldRecordError = message;
      };
    }
    runner.Sinks.History = THistoryStore::Shared();
    // Path traces (--path, and those raised alerts start) go into the history too.
    runner.OnPathTrace = THistoryStore::WatchPathShared;
    if (THistoryStore* history = THistoryStore::Shared())
      QObject::connect(history, &THistoryStore::Failed,
                       [](const QString& message) { std::fprintf(stderr, "elant: %s\n", qUtf8Printable(message)); });
    return true;
  };
  return RunHeadless(programName, rest, setUp);
}
