#pragma once

#include "HostSpec.h"
#include "path/PathBooks.h"
#include "path/PathProbe.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TPathTarget;

// One traced host's path at the moment of a scrape.
struct TPathSample {
  QString Host;
  const TPathBooks* Books = nullptr;
};

// The path traces of the headless service, one per host, beside its monitors: each host's name is
// looked up in the background, its trace runs at the host's interval (at least the tracer's
// minimum), a route change becomes an event line, and the books are what the metrics page reads.
// A host no longer named stops; named again, its trace goes on with its books, so that its
// counters never go down. Main thread only.
class TPathRunner : public QObject {
  Q_OBJECT
public:
  // Makes the prober of a host's trace once its address is known; tests script one.
  using TProberFactory = std::function<std::unique_ptr<TPathProber>(const QHostAddress& address)>;

  explicit TPathRunner(TProberFactory proberFactory = {}, QObject* parent = nullptr);
  ~TPathRunner() override;

  // Traces exactly these hosts from now on (names compared without regard to case).
  void SetHosts(const std::vector<THostSpec>& hosts);
  void StopAll();
  // The traces of the hosts named, in the order named, that have begun.
  std::vector<TPathSample> Samples() const;
  // The trace of a host; null while it is not traced or its name is being looked up. For tests.
  TPathTarget* TargetOf(const QString& host) const;

  // Each event line, without its line end.
  std::function<void(const QString& line)> OnLine;
  // A host's trace was made, before its first round (the program keeps its rounds in the history).
  std::function<void(TPathTarget& target, const QString& host)> OnTraceBegun;
  // A host whose name does not resolve (tried again every RetryMs).
  std::function<void(const QString& message)> OnProblem;
  int RetryMs = 60000;
  // Reverse names of the hops' addresses (they show in no line or metric of the service).
  bool LookUpNames = false;

private:
  struct TTrace;
  void Resolve(TTrace& trace);
  void Begin(TTrace& trace, const QHostAddress& address);

  TProberFactory FProberFactory;
  std::map<QString, std::unique_ptr<TTrace>> FTraces;  // by lower-case host
  QStringList FNamed;                                  // lower-case, in order
};

// The prober of a trace to address through the echo engine (a link-local address's zone kept).
std::unique_ptr<TPathProber> EngineProberFor(const QHostAddress& address);

// Takes "--path" out of the arguments; true when it was there.
bool TakePathOption(QStringList& arguments);
