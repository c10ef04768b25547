#include "PathTarget.h"

#include "PathNames.h"
#include "support/ClockNs.h"

#include <QTimer>
#include <algorithm>

namespace {
// A request's number tells its round and hop apart.
constexpr int HopBits = 5;
static_assert(TPathTarget::MaxHops < (1 << HopBits));

uint32_t RequestNumber(uint64_t round, int hop)
{
  return static_cast<uint32_t>((round << HopBits) | static_cast<uint64_t>(hop));
}
}  // namespace

TPathTarget::TPathTarget(std::unique_ptr<TPathProber> prober, QObject* parent)
    : QObject(parent), FProber(std::move(prober)), FNames(new TPathNames(this)), FTimer(new QTimer(this))
{
  FTimer->setSingleShot(true);
  FTimer->setTimerType(Qt::PreciseTimer);
  connect(FTimer, &QTimer::timeout, this, &TPathTarget::Tick);
  connect(FNames, &TPathNames::NameFound, this, &TPathTarget::NameFound);
  FProber->SetDone([this](const TPathProbeResult& result) { ProbeDone(result); });
}

TPathTarget::~TPathTarget()
{
  // A result that the prober reports while it closes has no target to go to.
  FProber->SetDone({});
}

void TPathTarget::SetInterval(uint32_t ms)
{
  FIntervalMs = std::max(ms, MinIntervalMs);
}

void TPathTarget::Start()
{
  if (FRunning) return;
  FRunning = true;
  FNextRoundMonoNs = MonotonicNs();
  Tick();
}

void TPathTarget::Stop()
{
  FRunning = false;
  FTimer->stop();
  for (TRound& round : FRounds) round.Cut = true;
  SettleRounds();
}

void TPathTarget::Tick()
{
  if (!FRunning) return;
  const int64_t now = MonotonicNs();
  // What is due goes out first: a tick that comes late must not let the next round cut the hops
  // of this one that were due before it began.
  const auto sendDue = [this, now] {
    for (TRound& round : FRounds)
      while (!round.SendingDone() && round.StartMonoNs + (round.NextHop - 1) * round.SpacingNs <= now) SendHop(round);
  };
  sendDue();
  if (now >= FNextRoundMonoNs) {
    BeginRound(now);
    sendDue();
  }
  SettleRounds();
  Arm();
}

void TPathTarget::BeginRound(int64_t nowMonoNs)
{
  for (TRound& older : FRounds) older.Cut = true;
  const int64_t intervalNs = static_cast<int64_t>(FIntervalMs) * 1'000'000;
  TRound round;
  round.Number = FNextRound++;
  round.StartUtcUs = ClockNs(CLOCK_REALTIME) / 1000;
  round.StartMonoNs = FNextRoundMonoNs;
  round.Limit = ExpectedHops();
  round.SpacingNs = intervalNs / round.Limit;
  round.Results.resize(MaxHops);
  FRounds.push_back(std::move(round));
  // A round missed by a long stall is skipped, not caught up in a burst.
  FNextRoundMonoNs += intervalNs;
  if (FNextRoundMonoNs <= nowMonoNs) FNextRoundMonoNs = nowMonoNs + intervalNs;
}

void TPathTarget::SendHop(TRound& round)
{
  const int hop = round.NextHop++;
  // The result may come back before Send returns (not sent): it is booked then, but rounds are
  // settled only after the sending, since settling takes rounds out of the list being sent from.
  FSending = true;
  FProber->Send(RequestNumber(round.Number, hop), static_cast<uint8_t>(hop));
  FSending = false;
}

TPathTarget::TRound* TPathTarget::FindRound(uint64_t number)
{
  for (TRound& round : FRounds)
    if (round.Number == number) return &round;
  return nullptr;
}

void TPathTarget::ProbeDone(const TPathProbeResult& result)
{
  const int hop = static_cast<int>(result.Number & ((1u << HopBits) - 1));
  TRound* round = FindRound(result.Number >> HopBits);
  if (round == nullptr || hop < 1 || hop > MaxHops || round->Results[static_cast<size_t>(hop - 1)]) return;
  round->Results[static_cast<size_t>(hop - 1)] = result;
  ++round->Settled;
  if (result.Fate == TPathFate::pf_Reply || result.Fate == TPathFate::pf_Unreachable)
    round->EndHop = round->EndHop == 0 ? hop : std::min(round->EndHop, hop);
  else if (result.Fate == TPathFate::pf_TimeExceeded && hop == round->Limit && round->Limit < MaxHops &&
           round->EndHop == 0 && FRunning) {
    // A router where the destination was expected: the path got longer. Go on at once, beyond
    // the round's spread, rather than lose this round's view of the new hops.
    ++round->Limit;
    if (!round->Cut && round->NextHop == round->Limit) SendHop(*round);
  }
  if (!FSending) SettleRounds();
}

// Rounds go into the books in the order they began, each once all its requests have settled.
void TPathTarget::SettleRounds()
{
  while (!FRounds.empty() && FRounds.front().Done()) {
    const TRound round = std::move(FRounds.front());
    FRounds.pop_front();
    TPathRound settled;
    settled.Number = round.Number;
    settled.StartUtcUs = round.StartUtcUs;
    const int hops = round.EndHop > 0 ? round.EndHop : round.NextHop - 1;
    if (hops == 0) continue;
    for (int hop = 1; hop <= hops; ++hop) {
      const auto& result = round.Results[static_cast<size_t>(hop - 1)];
      settled.Hops.push_back({result->Fate, result->RttUs, result->Address});
    }
    settled.Ended = round.EndHop > 0;
    settled.Reached = settled.Ended && settled.Hops.back().Fate == TPathFate::pf_Reply;
    if (round.EndHop > 0) FKnownHops = round.EndHop;
    const std::vector<TRouteChange> changes = FBooks.AddRound(settled);
    if (FNamesEnabled)
      for (int hop = 1; hop <= hops; ++hop) {
        const TPathHopResult& result = settled.Hops[static_cast<size_t>(hop - 1)];
        if (result.Address.isEmpty()) continue;
        const QString name = FNames->Name(result.Address);
        if (!name.isEmpty()) FBooks.Hop(hop).SetName(result.Address, name);
      }
    emit RoundSettled(settled.Number);
    for (const TRouteChange& change : changes) emit RouteChanged(change);
  }
}

void TPathTarget::Arm()
{
  if (!FRunning) return;
  int64_t due = FNextRoundMonoNs;
  for (const TRound& round : FRounds)
    if (!round.SendingDone()) due = std::min(due, round.StartMonoNs + (round.NextHop - 1) * round.SpacingNs);
  const int64_t waitNs = std::max<int64_t>(due - MonotonicNs(), 0);
  // QTimer counts whole milliseconds: round up so that no tick comes early.
  FTimer->start(static_cast<int>((waitNs + 999'999) / 1'000'000));
}

void TPathTarget::NameFound(const QString& address, const QString& name)
{
  for (int hop = 1; hop <= FBooks.HopCount(); ++hop) {
    THopBooks& books = FBooks.Hop(hop);
    for (const THopAddress& a : books.Addresses())
      if (a.Address == address) {
        books.SetName(address, name);
        emit HopUpdated(hop);
        break;
      }
  }
}
