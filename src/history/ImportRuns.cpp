#include "ImportRuns.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs that have had no request for this many requests of others are not looked at again: the
// search per request stays short however many runs a file holds one after another.
constexpr size_t MaxOpenRuns = 64;
// A run of one request is taken as left behind when another one's spacing would be ten times
// shorter and a minute shorter at least.
constexpr double LeftBehindMs = 60000;

struct TOpenRun {
  uint32_t Index = 0;
  int64_t LastSentMs = 0;
  uint32_t LastRequest = 0;
  double GapMs = -1;  // its latest spacing per number; negative until it has two requests
};

}  // namespace

std::vector<uint32_t> SplitRuns(std::span<const TImportLine> lines, uint32_t& runCount)
{
  std::vector<uint32_t> runOf(lines.size());
  std::vector<TOpenRun> open;  // by the time of their latest request, the latest last
  runCount = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TImportLine& line = lines[i];
    // The best fit: a run whose spacing predicts this send (rank 0), else a run of one request
    // so far, the nearest number first and then the one waiting longest (rank 1), else the run
    // whose spacing misses the least (rank 2).
    // A run of one request stands back for another one whose numbering the request continues
    // far sooner (a run of one request left behind by the one that follows it).
    double nearestSingleGap = -1;
    for (const TOpenRun& run : open) {
      if (run.GapMs >= 0 || run.LastRequest >= line.Request) continue;
      const double gap = static_cast<double>(line.SentMs - run.LastSentMs) / (line.Request - run.LastRequest);
      if (nearestSingleGap < 0 || gap < nearestSingleGap) nearestSingleGap = gap;
    }
    const double singleGapLimit = std::max(10 * nearestSingleGap, nearestSingleGap + LeftBehindMs);
    size_t best = open.size();
    int bestRank = 3;
    double bestKey = 0, bestKey2 = 0;
    for (size_t r = 0; r < open.size(); ++r) {
      const TOpenRun& run = open[r];
      if (run.LastRequest >= line.Request) continue;
      const double steps = static_cast<double>(line.Request - run.LastRequest);
      const double elapsed = static_cast<double>(line.SentMs - run.LastSentMs);
      if (elapsed > steps * static_cast<double>(UINT32_MAX)) continue;
      int rank;
      double key, key2 = 0;
      if (run.GapMs < 0) {
        if (elapsed / steps > singleGapLimit) continue;
        rank = 1;
        key = steps;
        key2 = static_cast<double>(run.LastSentMs);
      } else {
        key = std::abs(elapsed - steps * run.GapMs);
        rank = key <= std::max(run.GapMs / 2, 1.0) ? 0 : 2;
      }
      if (rank < bestRank || (rank == bestRank && (key < bestKey || (key == bestKey && key2 < bestKey2)))) {
        best = r;
        bestRank = rank;
        bestKey = key;
        bestKey2 = key2;
      }
    }
    TOpenRun run;
    if (best < open.size()) {
      run = open[best];
      run.GapMs = static_cast<double>(line.SentMs - run.LastSentMs) / (line.Request - run.LastRequest);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(best));
    } else {
      run.Index = runCount++;
      if (open.size() >= MaxOpenRuns) open.erase(open.begin());
    }
    run.LastSentMs = line.SentMs;
    run.LastRequest = line.Request;
    open.push_back(run);
    runOf[i] = run.Index;
  }
  return runOf;
}

uint32_t TypicalInterval(std::span<const TImportLine> run)
{
  std::vector<double> gaps;
  gaps.reserve(run.size() > 0 ? run.size() - 1 : 0);
  for (size_t i = 1; i < run.size(); ++i)
    gaps.push_back(static_cast<double>(run[i].SentMs - run[i - 1].SentMs) / (run[i].Request - run[i - 1].Request));
  if (gaps.empty()) return 1000;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
  const double median = gaps[gaps.size() / 2];
  // Each gap is at most 2^32 - 1 ms a number (SplitRuns sees to that).
  return median < 1 ? 1 : static_cast<uint32_t>(std::min<double>(std::llround(median), UINT32_MAX));
}
