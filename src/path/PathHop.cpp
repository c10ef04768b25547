/*
 * Keeps one hop's statistics as running figures: totals, mean, deviation and jitter are updated in
 * place, while a bounded queue holds the latest samples. AddAnswer and AddLoss both end in Keep,
 * so RecentLoss can count losses from that queue alone.
 */
#include "PathHop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void THopBooks::AddAnswer(uint64_t round, int64_t timeUtcUs, const QString& address, int64_t rttUs)
{
  // A negative time marks a loss in the kept samples, so an answer must not be stored below 0.
  rttUs = std::max<int64_t>(rttUs, 0);
  // Runs before FSent and FLastUs change, so the first answer adds no jitter; 10000 then 11600 µs
  // gives 1600 / 16 = 100.
  if (FSent > FLost) FJitterUs += (static_cast<double>(std::llabs(rttUs - FLastUs)) - FJitterUs) / 16.0;
  ++FSent;
  const double n = static_cast<double>(Answered());
  const double delta = static_cast<double>(rttUs) - FMean;
  FMean += delta / n;
  // Needs the mean already updated: answers of 10 and 20 give 10 x 5 = 50, a deviation of 5.
  FM2 += delta * (static_cast<double>(rttUs) - FMean);
  FLastUs = rttUs;
  FBestUs = FBestUs < 0 ? rttUs : std::min(FBestUs, rttUs);
  FWorstUs = std::max(FWorstUs, rttUs);

  auto found = std::find_if(FAddresses.begin(), FAddresses.end(),
                            [&](const THopAddress& a) { return a.Address == address; });
  if (found == FAddresses.end()) found = FAddresses.insert(FAddresses.end(), THopAddress{address, {}, 0, -1, 0});
  ++found->Answers;
  found->LastRttUs = rttUs;
  found->LastRound = round;
  // An index, since growth may move the entries; none is removed, so older samples' indices stay
  // valid.
  FLastAddress = static_cast<int32_t>(found - FAddresses.begin());
  Keep({round, timeUtcUs, rttUs, FLastAddress});
}

void THopBooks::AddLoss(uint64_t round, int64_t timeUtcUs)
{
  ++FSent;
  ++FLost;
  Keep({round, timeUtcUs, -1, -1});
}

double THopBooks::StdDevUs() const
{
  const uint64_t n = Answered();
  return n < 2 ? 0 : std::sqrt(FM2 / static_cast<double>(n));
}

double THopBooks::Share(size_t index) const
{
  const uint64_t answered = Answered();
  return answered == 0 || index >= FAddresses.size()
             ? 0
             : static_cast<double>(FAddresses[index].Answers) / static_cast<double>(answered);
}

QString THopBooks::LastAddress() const
{
  return FLastAddress < 0 ? QString() : FAddresses[static_cast<size_t>(FLastAddress)].Address;
}

void THopBooks::SetName(const QString& address, const QString& name)
{
  for (THopAddress& a : FAddresses)
    if (a.Address == address) a.Name = name;
}

void THopBooks::RecentLoss(size_t window, uint64_t& sent, uint64_t& lost) const
{
  // With 30 samples kept, a window of 100 reports 30 sent.
  sent = std::min(window, FRecent.size());
  lost = static_cast<uint64_t>(std::count_if(FRecent.end() - static_cast<std::ptrdiff_t>(sent), FRecent.end(),
                                             [](const THopSample& s) { return s.RttUs < 0; }));
}

void THopBooks::Keep(const THopSample& sample)
{
  if (FRecent.size() == RecentCapacity) FRecent.pop_front();
  FRecent.push_back(sample);
}
