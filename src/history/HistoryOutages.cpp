/*
 * Finds the stretches without a reply in one pass over a range's samples, holding one stretch per
 * run. A lost request opens or extends its run's stretch, an answered one closes it, and a stretch
 * still open at the end is held to the same threshold. Stretches are collected as they close, so
 * the list is sorted by start at the end.
 */
#include "HistoryOutages.h"

#include "monitor/RunSettings.h"

#include <algorithm>

std::vector<THistoryOutage> FindOutages(const THistoryRange& range)
{
  struct TStretch {
    bool Active = false;
    THistoryOutage Outage;
  };
  std::vector<TStretch> stretches(range.Runs.size());
  std::vector<int64_t> thresholdsMs(range.Runs.size());
  for (size_t i = 0; i < range.Runs.size(); ++i)
    thresholdsMs[i] = static_cast<int64_t>(NoReplyThresholdFor(range.Runs[i].IntervalMs)) * 1000;

  std::vector<THistoryOutage> outages;
  // Samples are in send order, and a run's requests in number order within it, so each run's
  // stretches are found in one pass over the interleaved runs.
  for (const THistorySample& sample : range.Samples) {
    TStretch& stretch = stretches[sample.RunIndex];
    if (sample.Lost()) {
      if (!stretch.Active) {
        stretch.Active = true;
        stretch.Outage = {sample.SentMs, sample.SentMs, 0, false, sample.RunIndex};
      }
      stretch.Outage.EndMs = sample.SentMs;
      ++stretch.Outage.Lost;
      continue;
    }
    if (stretch.Active) {
      stretch.Active = false;
      // The answer's send time ends the stretch: losses sent at 0 to 9000 ms and an answer at
      // 10000 make 10 s, not 9.
      stretch.Outage.EndMs = sample.SentMs;
      if (stretch.Outage.EndMs - stretch.Outage.StartMs >= thresholdsMs[sample.RunIndex])
        outages.push_back(stretch.Outage);
    }
  }
  for (size_t i = 0; i < stretches.size(); ++i) {
    const TStretch& stretch = stretches[i];
    if (stretch.Active && stretch.Outage.EndMs - stretch.Outage.StartMs >= thresholdsMs[i]) {
      outages.push_back(stretch.Outage);
      outages.back().Open = true;
    }
  }
  std::stable_sort(outages.begin(), outages.end(),
                   [](const THistoryOutage& a, const THistoryOutage& b) { return a.StartMs < b.StartMs; });
  return outages;
}
