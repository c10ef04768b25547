#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <sys/types.h>

class QTimer;

// One record file open for appending, shared by everything in the process that records to it
// (every board row or service host): one descriptor, and one timer that makes the written lines
// durable. Each line goes out in one write, so lines of several writers never mix. The first write
// that fails closes the file for all of them.
class TRecordFile : public QObject, public std::enable_shared_from_this<TRecordFile> {
  Q_OBJECT
public:
  // The file as already open in this process (under whatever name), or opened now for appending:
  // created when missing, a new or empty file first gets the header line. Null with the reason in
  // error when it cannot be opened or is not a regular file.
  static std::shared_ptr<TRecordFile> Open(const QString& file, QString& error);
  ~TRecordFile() override;

  // Appends one whole line (with its line end). False when the file has failed, now or before.
  bool Write(const QByteArray& line);
  bool HasFailed() const { return FFile < 0; }
  // Why the file failed, naming it; empty before.
  const QString& FailureMessage() const { return FFailureMessage; }

signals:
  // Once, when a write or a sync fails, after the file was closed; message names the file and the
  // error.
  void Failed(const QString& message);

private:
  TRecordFile(int fd, const QString& file, dev_t device, ino_t inode);
  bool WriteAll(const QByteArray& bytes);
  void Fail(int error);
  void Sync();

  int FFile = -1;
  QString FFileName;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  QTimer* FTimer = nullptr;
  QString FFailureMessage;
};
