#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

// One request line of a record file, its host as the file's UTF-8 bytes.
struct TRecordLine {
  QByteArray Host;
  int64_t SentMs = 0;  // Unix ms
  uint32_t Request = 0;
  int32_t Rtt = 0;  // µs, or LostTimedOut
};

// The longest host name an import takes, in UTF-8 bytes: far beyond any name a resolver takes,
// short enough that a hostile file cannot fill the memory with one.
constexpr qsizetype MaxImportHostBytes = 1024;
// The longest record (one line, or a quoted host's several) an import reads.
constexpr qsizetype MaxRecordBytes = 8192;

// Reads a record file one request at a time, as it comes from the device: only the current record
// is held. Every value is checked against what the history keeps; a record that is malformed or
// out of range throws EHistoryImportError naming the file and the line where the record begins.
class TRecordFileReader {
public:
  TRecordFileReader(QIODevice& in, const QString& fileName) : FIn(in), FFileName(fileName) {}

  // Reads and checks the header line.
  void ReadHeader();
  // The next request; false at the end of the file.
  bool Next(TRecordLine& line);
  // The physical line where the record last read begins (1 for the header).
  int64_t LineNumber() const { return FLine; }

  [[noreturn]] void Fail(const QString& reason) const;

private:
  // The next record's bytes without its line end; false at the end of the file.
  bool ReadRecord(QByteArray& record);
  void SplitFields(const QByteArray& record);

  QIODevice& FIn;
  QString FFileName;
  int64_t FLine = 0;
  int64_t FNextLine = 1;
  QByteArray FFields[5];
  int FFieldCount = 0;
};
