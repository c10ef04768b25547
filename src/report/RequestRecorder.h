#pragma once

// RecordHeader, CsvField and IsoUtcText: the record file's format, shared with the history.
#include "history/RecordCsv.h"
#include "support/DateTime.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TRecordFile;
struct TProbeCompletion;

// Appends one CSV line per echo request of one monitor to a record file once the monitor has settled
// it: its reply came, its time-out passed, an error report came, or it could not be sent. Lines go
// out one write each, as requests settle, so a crash loses at most the requests still in flight;
// the recorder holds none of them itself: the settled request carries its send time and fate.
// Recorders of several monitors on one file share its one writer (TRecordFile). A file that cannot
// be opened or written stops the recording and is reported once through OnFailed; the lines written
// before stay whole.
class TRequestRecorder : public QObject {
  Q_OBJECT
public:
  explicit TRequestRecorder(QObject* parent = nullptr);
  ~TRequestRecorder() override;

  // Opens FILE for appending (created when missing; a new or empty file first gets the header
  // line). False with the reason in error when it cannot be opened or is not a regular file.
  bool Open(const QString& file, QString& error);
  // Ends the recording; requests still in flight are not written.
  void Close();
  bool Recording() const;
  QString FileName() const { return FFileName; }

  // A new run: request numbers start again.
  void RunStarted(const QString& host);
  // Request `request` of the run went out. Only requests sent while the file is open get lines.
  void RequestSent(uint32_t request);
  // The monitor settled a request: a reply is written with its round trip in whole ms, anything
  // else as a time-out, at once.
  void Settled(const TProbeCompletion& completion);
  // Called once when the file fails (a write or a sync, whichever recorder of the file made it),
  // after the recording has stopped, with a message naming the file and the error.
  std::function<void(const QString& message)> OnFailed;

private:
  void WriteLine(const TProbeCompletion& completion);

  std::shared_ptr<TRecordFile> FFile;
  QString FFileName;
  QString FHost;
  // The first request of the current run sent while the file was open; -1 before one.
  int64_t FFirstRecorded = -1;
};
