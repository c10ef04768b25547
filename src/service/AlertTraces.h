#pragma once

#include "AlertRule.h"
#include "path/PathProbe.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;
class TPathTarget;

// The path traces that alerts start: when a rule raises for a host whose path is not traced
// otherwise, the host's path is traced for the rule's TraceSeconds, as evidence of where the
// trouble was; a rule raising while such a trace runs makes it last longer. Each trace is handed
// to OnTraceStarted (the program keeps its rounds in the history there, with the alert). Main
// thread only.
class TAlertTraces : public QObject {
  Q_OBJECT
public:
  // Makes the prober of a trace to the host's address; without one no trace is started.
  using TProberFactory = std::function<std::unique_ptr<TPathProber>(const QHostAddress& address)>;

  explicit TAlertTraces(QObject* parent = nullptr);
  ~TAlertTraces() override;

  TProberFactory ProberFactory;
  // Whether the host's path is traced already (the service's --path): no second trace then.
  std::function<bool(const QString& host)> TracedElsewhere;
  // A trace began: host as named, alert as it describes itself.
  std::function<void(TPathTarget& target, const QString& host, const QString& alert)> OnTraceStarted;

  // The rule raised for host at nowMs (Unix ms): traces the path for the rule's TraceSeconds from
  // now. Returns where the rounds of that time are kept ("elant-history path HOST --since T
  // --until T"), or empty when the rule traces nothing (TraceSeconds 0, no address, no prober).
  QString Trace(const QString& host, const QString& address, const TAlertRule& rule, int64_t nowMs);
  // Ends every trace.
  void StopAll();
  // The running trace of a host, null when none. For tests.
  TPathTarget* TargetOf(const QString& host) const;

  // How long an ended trace is kept for its last requests to settle (longer than their time-out).
  int SettleMs = 5000;

  // The command that shows the rounds of [sinceMs, untilMs) of host.
  static QString WhereText(const QString& host, int64_t sinceMs, int64_t untilMs);

private:
  struct TTrace {
    std::unique_ptr<TPathTarget> Target;
    QTimer* Timer = nullptr;
    int64_t SinceMs = 0;
    int64_t UntilMs = 0;
  };
  void End(const QString& key);

  std::map<QString, TTrace> FTraces;  // by lower-case host
};
