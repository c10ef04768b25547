#pragma once

#include "HistoryQuery.h"

#include <vector>

// A stretch of one run without a reply that met the no-reply rule of the run's interval
// (NoReplyThresholdFor: ten intervals' whole seconds, at least 10 s).
struct THistoryOutage {
  int64_t StartMs = 0;  // send time of its first lost request
  // Send time of the first answered request after it; for a stretch still going where the run or
  // the range ends, the send time of its last lost request (Open is then true).
  int64_t EndMs = 0;
  int64_t Lost = 0;  // requests lost in it
  bool Open = false;
  uint32_t RunIndex = 0;
  double Seconds() const { return static_cast<double>(EndMs - StartMs) / 1000.0; }
};

// The outages of the range, by start time. Exact to the request: a stretch counts when the time
// from its first lost request to the first answered one after it is at least the threshold.
std::vector<THistoryOutage> FindOutages(const THistoryRange& range);
