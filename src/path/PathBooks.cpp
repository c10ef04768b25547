#include "PathBooks.h"

#include <cmath>

std::vector<TRouteChange> TPathBooks::AddRound(const TPathRound& round)
{
  ++FRounds;
  FLastRound = round.Number;
  FLastSettled = round;
  const int hops = static_cast<int>(round.Hops.size());
  if (round.Ended || hops >= FHopCount) {
    FHopCount = hops;
    FReached = round.Reached;
  }
  if (FHops.size() < round.Hops.size()) {
    FHops.resize(round.Hops.size());
    FWatches.resize(round.Hops.size());
  }
  std::vector<TRouteChange> changes;
  for (int hop = 1; hop <= hops; ++hop) {
    const TPathHopResult& result = round.Hops[static_cast<size_t>(hop - 1)];
    if (result.Answered())
      Hop(hop).AddAnswer(round.Number, round.StartUtcUs, result.Address, result.RttUs);
    else
      Hop(hop).AddLoss(round.Number, round.StartUtcUs);
    TRouteChange change;
    if (Watch(hop, result, round, change)) changes.push_back(change);
  }
  JudgeRateLimits();
  FChanges.insert(FChanges.end(), changes.begin(), changes.end());
  return changes;
}

// A round in which the hop did not answer neither confirms nor breaks a change: a lossy hop must
// not hide one, nor make one of its losses.
bool TPathBooks::Watch(int hop, const TPathHopResult& result, const TPathRound& round, TRouteChange& change)
{
  if (!result.Answered() || result.Address.isEmpty()) return false;
  TRouteWatch& watch = FWatches[static_cast<size_t>(hop - 1)];
  if (watch.Settled.isEmpty()) {
    watch.Settled = {result.Address};
    return false;
  }
  if (watch.Settled.contains(result.Address)) {
    watch.Pending.clear();
    watch.PendingRounds = 0;
    return false;
  }
  if (!watch.Pending.contains(result.Address)) watch.Pending.append(result.Address);
  if (++watch.PendingRounds < ChangeRounds) return false;
  watch.Pending.sort();
  change = {round.StartUtcUs, round.Number, hop, watch.Settled, watch.Pending};
  watch.Settled = watch.Pending;
  watch.Pending.clear();
  watch.PendingRounds = 0;
  return true;
}

bool TPathBooks::ClearlyMoreLoss(uint64_t sent, uint64_t lost, uint64_t laterSent, uint64_t laterLost)
{
  if (sent == 0 || laterSent == 0) return false;
  const double p = static_cast<double>(lost) / static_cast<double>(sent);
  const double q = static_cast<double>(laterLost) / static_cast<double>(laterSent);
  if (p - q < 0.05) return false;
  const double pooled = static_cast<double>(lost + laterLost) / static_cast<double>(sent + laterSent);
  const double error = std::sqrt(pooled * (1 - pooled) *
                                 (1.0 / static_cast<double>(sent) + 1.0 / static_cast<double>(laterSent)));
  return p - q >= 3 * error;
}

// A hop that loses clearly more than some hop behind it cannot be losing on the path: whatever
// the path drops before the hop, the hops behind lose too. So its router answers only some of
// the requests that reach it (Linux limits its ICMP errors to about one a second per source).
void TPathBooks::JudgeRateLimits()
{
  for (int hop = 1; hop <= FHopCount; ++hop) {
    uint64_t sent = 0, lost = 0;
    Hop(hop).RecentLoss(JudgeWindow, sent, lost);
    bool limited = false;
    for (int later = hop + 1; later <= FHopCount && !limited; ++later) {
      uint64_t laterSent = 0, laterLost = 0;
      Hop(later).RecentLoss(JudgeWindow, laterSent, laterLost);
      limited = ClearlyMoreLoss(sent, lost, laterSent, laterLost);
    }
    Hop(hop).SetRateLimited(limited);
  }
}
