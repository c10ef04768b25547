#include "AlertCommands.h"

#include "CommandWords.h"

#include <QProcess>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Ends a command with everything it started: it leads a process group of its own.
void KillGroup(QProcess* process)
{
  const qint64 pid = process->processId();
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
  process->kill();
}

}  // namespace

TAlertCommands::TAlertCommands(QObject* parent) : QObject(parent) {}

TAlertCommands::~TAlertCommands()
{
  // A command that outlives the program is killed with it rather than left behind unwatched.
  for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
    process->disconnect(this);
    KillGroup(process);
    process->waitForFinished(1000);
  }
}

void TAlertCommands::Run(const QString& command, const QStringList& variables, const QString& label)
{
  const auto problem = [this](const QString& message) {
    if (OnProblem) OnProblem(message);
  };
  QStringList words;
  QString error;
  if (!SplitCommandWords(command, words, error) || words.isEmpty()) {
    problem(QStringLiteral("alert command of %1 not run: %2")
                .arg(label, error.isEmpty() ? QStringLiteral("it is empty") : error));
    emit Finished(label, -1);
    return;
  }
  auto* process = new QProcess(this);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& variable : variables) {
    const qsizetype equals = variable.indexOf(u'=');
    environment.insert(variable.left(equals), variable.mid(equals + 1));
  }
  process->setProcessEnvironment(environment);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::MergedChannels);
  // In the child, before the program starts: a process group of its own, so that a command killed
  // at its time limit takes what it started with it (and the terminal's Ctrl-C is the service's
  // alone); SIGPIPE as programs expect it, not ignored as the service has it.
  process->setChildProcessModifier([] {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
  });
  process->setProgram(words.takeFirst());
  process->setArguments(words);

  auto* timer = new QTimer(process);
  timer->setSingleShot(true);
  auto killed = std::make_shared<bool>(false);
  connect(timer, &QTimer::timeout, process, [process, killed] {
    *killed = true;
    KillGroup(process);
  });
  connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
    const QByteArray bytes = process->readAllStandardOutput();
    if (OnOutput) OnOutput(bytes);
  });
  connect(process, &QProcess::errorOccurred, this, [this, process, label, problem](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;
    problem(QStringLiteral("alert command of %1 could not start: %2").arg(label, process->errorString()));
    --FRunning;
    process->deleteLater();
    emit Finished(label, -1);
  });
  connect(process, &QProcess::finished, this,
          [this, process, label, problem, timer, killed](int code, QProcess::ExitStatus status) {
            timer->stop();
            const QByteArray rest = process->readAllStandardOutput();
            if (!rest.isEmpty() && OnOutput) OnOutput(rest);
            if (*killed)
              problem(QStringLiteral("alert command of %1 killed after %2 s").arg(label).arg(TimeLimit / 1000.0));
            else if (status == QProcess::CrashExit)
              problem(QStringLiteral("alert command of %1 ended by a signal").arg(label));
            else if (code != 0)
              problem(QStringLiteral("alert command of %1 failed with exit status %2").arg(label).arg(code));
            --FRunning;
            process->deleteLater();
            emit Finished(label, status == QProcess::NormalExit && !*killed ? code : -1);
          });
  ++FRunning;
  timer->start(TimeLimit);
  process->start();
}
