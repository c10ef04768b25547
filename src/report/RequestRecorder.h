#pragma once

// RecordHeader, CsvField and IsoUtcText: the record file's format, shared with the history.
#include "history/RecordCsv.h"
#include "support/DateTime.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

class QTimer;

// Appends one CSV line per echo request to a file once the request's fate is final: its reply has
// been recorded, or the echo time-out has passed without one. Lines go out one write each, as they
// become final, so a crash loses at most the requests still in flight; only those are held in
// memory. A file that cannot be opened or written stops the recording and is reported once through
// OnFailed; the lines written before stay whole.
class TRequestRecorder : public QObject {
  Q_OBJECT
public:
  static constexpr int64_t EchoTimeoutMs = 10000;
  // A reply may reach the main thread a moment after the engine's own 10 s: the line of a
  // time-out waits this much longer, so that such a reply is not written as lost.
  static constexpr int64_t TimeoutGraceMs = 500;

  explicit TRequestRecorder(QObject* parent = nullptr);
  ~TRequestRecorder() override;

  // Opens FILE for appending (created when missing; a new or empty file first gets the header
  // line). False with the reason in error when it cannot be opened or is not a regular file.
  bool Open(const QString& file, QString& error);
  // Ends the recording; requests still in flight are not written.
  void Close();
  bool Recording() const { return FFile >= 0; }
  QString FileName() const { return FFileName; }

  // A new run: request numbers start again, so replies of earlier runs no longer match.
  void RunStarted(const QString& host);
  void RequestSent(uint32_t request, TDateTime sentUtc);
  void ReplyReceived(uint32_t request, int32_t rttMs);
  // The monitor settled the request without a reply (its time-out passed, an error report came,
  // or it could not be sent): its time-out line is written now, not when the recorder's own
  // deadline passes, so that a run ended right after still has the line.
  void RequestLost(uint32_t request);
  // Writes the time-outs that are due now; run by the recorder's own timer.
  void WriteDueTimeouts();

  // Called once when a write fails, after the recording has stopped, with a message naming the
  // file and the error.
  std::function<void(const QString& message)> OnFailed;
  // Milliseconds on a monotonic clock; tests put their own clock here.
  std::function<int64_t()> MonotonicMs;

  // Requests held while waiting for their fate (for tests and benchmarks).
  size_t InFlight() const { return FPending.size(); }

private:
  struct TPending {
    uint64_t Run;
    uint32_t Request;
    bool Done;
    TDateTime SentUtc;
    int64_t DueMs;
    QString Host;  // shared with the run's other requests, not copied
  };

  // The pending request of the current run with that number, not yet written; null when none.
  TPending* Pending(uint32_t request);
  void WriteLine(const TPending& pending, const QString& status, const QString& rtt);
  bool WriteAll(const QByteArray& bytes);
  void Fail(int error);
  void DropFinishedFront();
  void ArmTimer();

  int FFile = -1;
  QString FFileName;
  QString FHost;
  uint64_t FRun = 0;
  std::deque<TPending> FPending;  // in the order sent: by run, then request number
  QTimer* FTimer = nullptr;
  int64_t FLastSyncMs = 0;
  bool FUnsynced = false;
};
