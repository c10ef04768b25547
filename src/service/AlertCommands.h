#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

// Runs the commands of alert rules, each on its own, without a shell and without waiting: the
// command's words (see SplitCommandWords) are the program and its arguments, the alert's figures
// travel in the environment only, standard input is /dev/null, and what the command writes goes
// to OnOutput. Each command leads a process group of its own; one still running after TimeLimitMs
// is killed with the whole group, whatever it started. A command that cannot start,
// fails or is killed is reported through OnProblem with its exit status.
class TAlertCommands : public QObject {
  Q_OBJECT
public:
  static constexpr int TimeLimitMs = 10000;

  explicit TAlertCommands(QObject* parent = nullptr);
  ~TAlertCommands() override;

  // Starts command with these variables added to the program's own environment; label names the
  // command in reports ("rule NAME raised").
  void Run(const QString& command, const QStringList& variables, const QString& label);
  // Commands still running.
  int Running() const { return FRunning; }

  std::function<void(const QString& message)> OnProblem;
  std::function<void(const QByteArray& bytes)> OnOutput;
  int TimeLimit = TimeLimitMs;  // tests shorten it

signals:
  // A command ended (or could not start); exitCode is -1 when it did not exit by itself.
  void Finished(const QString& label, int exitCode);

private:
  int FRunning = 0;
};
