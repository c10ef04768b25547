#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class THistoryDb;

// A host with history: the send times of its first and last request (Unix ms) and how many.
struct THistoryHost {
  QString Host;
  int64_t FirstMs = 0;
  int64_t LastMs = 0;
  int64_t Requests = 0;
};

// Every host with history, by name.
std::vector<THistoryHost> LoadHosts(THistoryDb& db);
// The same hosts' names alone: read from the runs (a look-up per run), where LoadHosts reads
// every request.
std::vector<QString> LoadHostNames(THistoryDb& db);

// Whether the history holds any run of host.
bool HostKnown(THistoryDb& db, const QString& host);

// A run as a range query returns it.
struct THistoryRun {
  int64_t Id = 0;
  QString Address;
  uint16_t Size = 0;
  uint32_t IntervalMs = 0;
  int64_t StartedMs = 0;
};

// One request of a range. Rtt is µs, negative for a lost request (see THistoryRow).
struct THistorySample {
  int64_t SentMs = 0;
  int32_t Rtt = 0;
  uint32_t Request = 0;
  uint32_t RunIndex = 0;  // into THistoryRange::Runs
  bool Lost() const { return Rtt < 0; }
};

// A host's requests sent in [SinceMs, UntilMs), in the order sent (runs side by side interleave).
struct THistoryRange {
  QString Host;
  int64_t SinceMs = 0;
  int64_t UntilMs = 0;
  std::vector<THistoryRun> Runs;
  std::vector<THistorySample> Samples;
};

// Times as Unix ms; INT64_MIN and INT64_MAX leave a side open.
THistoryRange LoadRange(THistoryDb& db, const QString& host, int64_t sinceMs, int64_t untilMs);
