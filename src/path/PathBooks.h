#pragma once

#include "PathHop.h"
#include "PathProbe.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// One hop's request in a settled round.
struct TPathHopResult {
  TPathFate Fate = TPathFate::pf_TimedOut;
  int64_t RttUs = -1;
  QString Address;  // empty when nothing came back

  bool Answered() const
  {
    return Fate == TPathFate::pf_Reply || Fate == TPathFate::pf_TimeExceeded || Fate == TPathFate::pf_Unreachable;
  }
};

// A settled round: the requests of hops 1..N, N being the hop where the destination (or a router
// saying it cannot be reached) answered, or the last hop sent when none did.
struct TPathRound {
  uint64_t Number = 0;
  int64_t StartUtcUs = 0;
  std::vector<TPathHopResult> Hops;  // hop h at index h - 1
  bool Reached = false;              // the last hop is the destination's reply
  bool Ended = false;                // the last hop is the destination's reply or an unreachable report
};

// A change of the addresses answering at one hop that lasted.
struct TRouteChange {
  int64_t TimeUtcUs = 0;  // the start of the round that confirmed it
  uint64_t Round = 0;
  int Hop = 0;
  QStringList Before;  // sorted
  QStringList After;   // sorted
};

// The books of one path: every hop's figures, built from settled rounds, with the judgements that
// need several hops or several rounds: which hops limit their own answers, and route changes.
class TPathBooks {
public:
  // Rounds that an address change must last before it counts as a route change.
  static constexpr int ChangeRounds = 3;
  // Requests per hop over which losses are compared with the hops behind it.
  static constexpr size_t JudgeWindow = 100;

  // Takes a settled round; returns the route changes it confirmed.
  std::vector<TRouteChange> AddRound(const TPathRound& round);

  uint64_t Rounds() const { return FRounds; }
  uint64_t LastRound() const { return FLastRound; }
  // The latest round taken, as it came (what the history keeps of it).
  const TPathRound& LastSettled() const { return FLastSettled; }
  // Hops of the latest round that sent as far as it meant to (one cut short, by a stop, leaves
  // them as they were), and whether it reached the destination.
  int HopCount() const { return FHopCount; }
  bool Reached() const { return FReached; }
  // Hop 1..HopCount (and beyond, while the path was once longer).
  const THopBooks& Hop(int hop) const { return FHops[static_cast<size_t>(hop - 1)]; }
  THopBooks& Hop(int hop) { return FHops[static_cast<size_t>(hop - 1)]; }
  const std::vector<TRouteChange>& RouteChanges() const { return FChanges; }
  // The path's loss is the destination's: the last hop's, when the rounds reach it.
  double PathLossPercent() const { return FHopCount == 0 ? 0 : Hop(FHopCount).LossPercent(); }

  // Whether losses of `lost` out of `sent` are clearly more than `laterLost` out of `laterSent`:
  // more by at least 5 points and by three standard errors of the difference.
  static bool ClearlyMoreLoss(uint64_t sent, uint64_t lost, uint64_t laterSent, uint64_t laterLost);

private:
  // What a hop's answers have settled on, and a change that has not lasted yet.
  struct TRouteWatch {
    QStringList Settled;
    QStringList Pending;
    int PendingRounds = 0;
  };

  void JudgeRateLimits();
  bool Watch(int hop, const TPathHopResult& result, const TPathRound& round, TRouteChange& change);

  uint64_t FRounds = 0;
  uint64_t FLastRound = 0;
  int FHopCount = 0;
  bool FReached = false;
  std::vector<THopBooks> FHops;
  std::vector<TRouteWatch> FWatches;
  std::vector<TRouteChange> FChanges;
  TPathRound FLastSettled;
};
