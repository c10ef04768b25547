#pragma once

#include "HistoryWriter.h"
#include "echo/Probe.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>

class TMonitor;
class TPathTarget;

// Puts every settled request of the monitors it watches into the history file, through its own
// writer thread: the monitor's events only queue a row, so a send tick never waits for the disk.
// A failure of the file never stops a run: Failed is signalled once (on the main thread) and the
// history stops; a damaged file is told the same way, once, and the history goes on in a new
// file (HasFailed stays false). Main thread only.
class THistoryStore : public QObject {
  Q_OBJECT
public:
  // The history file and days kept as the user's settings say (HistoryDbPath, HistoryDays).
  explicit THistoryStore(QObject* parent = nullptr);
  THistoryStore(const QString& path, int32_t days, QObject* parent = nullptr,
                THistoryWriter::TOptions options = THistoryWriter::TOptions{});
  ~THistoryStore() override;

  // From now on every run of the monitor goes into the history, until the monitor is destroyed.
  // Watching a monitor twice records it once.
  void Watch(TMonitor& monitor);
  // From now on every settled round and route change of the trace goes into the history as the
  // path of host, until the trace is destroyed. alert: what the alert that asked for the trace
  // says of itself (empty for a trace the user asked for). Watching a trace twice records it once.
  void WatchPath(TPathTarget& target, const QString& host, const QString& alert = {});

  bool Enabled() const { return FWriter->Enabled(); }
  bool HasFailed() const { return FWriter->Failed(); }
  // The message of the failure (or of the damaged file moved aside), once there was one.
  const QString& FailureMessage() const { return FFailureMessage; }
  THistoryWriter& Writer() { return *FWriter; }

  // The store of the running program, made on first use and ended with the application object;
  // null without one.
  static THistoryStore* Shared();
  // Keeps a path trace in the shared store, when there is one (WatchPath): what the service and
  // the windows hand every trace they start to.
  static void WatchPathShared(TPathTarget& target, const QString& host, const QString& alert);

signals:
  void Failed(const QString& message);

private:
  struct TWatched {
    uint64_t RunKey = 0;  // 0 until a run starts while watched
    bool Described = false;
  };
  void RunStarted(TMonitor* monitor);
  void RequestSettled(TMonitor* monitor, const TProbeCompletion& completion);

  std::unique_ptr<THistoryWriter> FWriter;
  std::unordered_map<TMonitor*, TWatched> FWatched;
  std::unordered_map<TPathTarget*, uint64_t> FWatchedPaths;  // trace -> its run key
  QString FFailureMessage;
};
