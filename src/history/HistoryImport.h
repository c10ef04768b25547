#pragma once

#include <QString>

#include <cstdint>

class THistoryDb;

// A record file that cannot be imported: a message naming the file and, for a malformed line, its
// line number.
struct EHistoryImportError {
  QString Message;
};

struct THistoryImportResult {
  int64_t Added = 0;
  int64_t AlreadyPresent = 0;  // requests found in the history already (or twice in the file)
};

// Imports a record file (elant --record, or an export) in one transaction: all of it or, when a
// line is malformed, nothing. A request is already present when the history holds one of the same
// host and number sent at the same millisecond; it is not added again. Each host's lines make
// runs, told apart by their own numbering and spacing (SplitRuns), so that runs side by side stay
// apart. A run's interval is the typical spacing of its sends (the median per number). The file
// is read as a stream: memory grows with its requests (16 bytes each), not with its text. Values
// beyond what the history keeps are refused with their line number. Throws EHistoryImportError,
// or ERegStoreError for a failure of the history file.
THistoryImportResult ImportCsv(THistoryDb& db, const QString& file);
