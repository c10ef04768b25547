#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One request of an imported host.
struct TImportLine {
  int64_t SentMs = 0;
  uint32_t Request = 0;
  int32_t Rtt = 0;
};

// Tells apart the runs in one host's requests, sorted by send time (then number), each request
// once. Runs side by side (two copies, two board rows of one host) interleave in time, but each
// numbers its own requests 0, 1, 2 ... at its own spacing: a request continues the run whose
// numbering and timing it fits best, and begins a new run where none fits (its number does not
// follow any run's latest, or it would stand further from it than the longest interval the
// history keeps, 2^32 - 1 ms a number). Returns each request's run, runs numbered in the order
// of their first request; runCount is set to their number.
std::vector<uint32_t> SplitRuns(std::span<const TImportLine> lines, uint32_t& runCount);

// The typical spacing of a run's sends in ms: the median of the gaps per request number, at
// least 1 (1000 for a run of one request).
uint32_t TypicalInterval(std::span<const TImportLine> run);
