#pragma once

#include "PathBooks.h"
#include "PathProbe.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class TPathNames;

// The trace of one host's path: one round of requests per interval with hop limits 1, 2, ... up
// to the hop where the destination answers (at most MaxHops), the requests of a round spread
// evenly over the interval; every settled round goes into the path's books (per-hop figures,
// rate-limited hops, route changes), and views learn of it through events. The rounds keep their
// absolute schedule (start + k x interval on the monotonic clock). Main thread only.
class TPathTarget : public QObject {
  Q_OBJECT
public:
  static constexpr int MaxHops = 30;
  static constexpr uint32_t MinIntervalMs = 100;
  static constexpr uint32_t DefaultIntervalMs = 1000;

  explicit TPathTarget(std::unique_ptr<TPathProber> prober, QObject* parent = nullptr);
  ~TPathTarget() override;

  // Between rounds; at least MinIntervalMs.
  void SetInterval(uint32_t ms);
  uint32_t Interval() const { return FIntervalMs; }
  // Reverse names of the hops' addresses (on by default); switching them off stops new lookups.
  void SetNamesEnabled(bool value) { FNamesEnabled = value; }
  bool NamesEnabled() const { return FNamesEnabled; }

  // Starts the rounds, the first at once; Stop sends no more requests (those in flight still
  // settle their rounds).
  void Start();
  void Stop();
  bool Running() const { return FRunning; }

  QString Destination() const { return FProber->Destination(); }
  const TPathBooks& Books() const { return FBooks; }
  // The hops the next round expects to send: the destination's hop when known, else MaxHops.
  int ExpectedHops() const { return FKnownHops > 0 ? FKnownHops : MaxHops; }
  // Rounds begun but not yet settled.
  size_t RoundsInFlight() const { return FRounds.size(); }

signals:
  // A round settled and is in the books (hops 1..Books().HopCount() updated).
  void RoundSettled(uint64_t round);
  // A hop's figures or names changed outside a round's settling (a reverse name came).
  void HopUpdated(int hop);
  // The addresses answering at a hop changed and the change lasted.
  void RouteChanged(const TRouteChange& change);

private:
  struct TRound {
    uint64_t Number = 0;
    int64_t StartUtcUs = 0;
    int64_t StartMonoNs = 0;
    int64_t SpacingNs = 0;
    int Limit = MaxHops;  // the last hop to send, unless a router answers there
    int NextHop = 1;      // the next hop to send
    int EndHop = 0;       // the lowest hop answered by the destination or an unreachable report
    int Settled = 0;
    bool Cut = false;                                      // a newer round began: send nothing more
    std::vector<std::optional<TPathProbeResult>> Results;  // hop h at index h - 1

    bool SendingDone() const { return Cut || NextHop > (EndHop > 0 ? EndHop : Limit); }
    bool Done() const { return SendingDone() && Settled == NextHop - 1; }
  };

  void Tick();
  void BeginRound(int64_t nowMonoNs);
  void SendHop(TRound& round);
  void ProbeDone(const TPathProbeResult& result);
  void SettleRounds();
  void Arm();
  void NameFound(const QString& address, const QString& name);
  TRound* FindRound(uint64_t number);

  std::unique_ptr<TPathProber> FProber;
  TPathBooks FBooks;
  TPathNames* FNames = nullptr;
  QTimer* FTimer = nullptr;
  uint32_t FIntervalMs = DefaultIntervalMs;
  bool FNamesEnabled = true;
  bool FRunning = false;
  bool FSending = false;  // within the prober's Send
  int FKnownHops = 0;     // the destination's hop, from the latest round that reached an end
  uint64_t FNextRound = 1;
  int64_t FNextRoundMonoNs = 0;
  std::deque<TRound> FRounds;  // oldest first
};
