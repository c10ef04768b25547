#include "ScriptedPathProber.h"
#include "path/PathTarget.h"
#include "support/ClockNs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {
struct TTraced {
  TScriptedProber* Prober;
  std::unique_ptr<TPathTarget> Target;
  std::vector<uint64_t> Settled;
  std::vector<TRouteChange> Changes;

  explicit TTraced(uint32_t intervalMs)
  {
    auto prober = std::make_unique<TScriptedProber>();
    Prober = prober.get();
    Target = std::make_unique<TPathTarget>(std::move(prober));
    Target->SetNamesEnabled(false);
    Target->SetInterval(intervalMs);
    QObject::connect(Target.get(), &TPathTarget::RoundSettled, [this](uint64_t round) { Settled.push_back(round); });
    QObject::connect(Target.get(), &TPathTarget::RouteChanged, [this](const TRouteChange& c) { Changes.push_back(c); });
  }

  // Runs the event loop until `rounds` rounds have settled (or a generous limit passed).
  bool RunRounds(size_t rounds)
  {
    const int64_t limit = MonotonicNs() + 20'000'000'000;
    while (Settled.size() < rounds && MonotonicNs() < limit)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return Settled.size() >= rounds;
  }
};
}  // namespace

TEST(PathTarget, RoundsEndAtTheDestinationAndSpreadOverTheInterval)
{
  TTraced traced(300);
  traced.Target->Start();
  ASSERT_TRUE(traced.RunRounds(4));
  traced.Target->Stop();

  const TPathBooks& books = traced.Target->Books();
  EXPECT_EQ(books.HopCount(), 3);
  EXPECT_TRUE(books.Reached());
  EXPECT_EQ(books.Hop(1).LastAddress(), "10.0.1.1");
  EXPECT_EQ(books.Hop(2).LastAddress(), "10.0.2.1");
  EXPECT_EQ(books.Hop(3).LastAddress(), "10.0.9.9");
  EXPECT_EQ(books.Hop(3).Sent(), 4u);
  EXPECT_EQ(traced.Target->ExpectedHops(), 3);
  // Once the destination's hop is known, a round is its three hops, a third of the interval
  // apart: the last no sooner than two thirds of the interval after the first.
  for (uint64_t round = 2; round <= 4; ++round) {
    const auto sends = traced.Prober->SendsOfRound(round);
    ASSERT_EQ(sends.size(), 3u) << "round " << round;
    for (size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(sends[i].HopLimit, i + 1);
    EXPECT_GE(sends[2].MonoNs - sends[0].MonoNs, 100'000'000) << "round " << round;
  }
  EXPECT_EQ(traced.Settled, (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST(PathTarget, RoundsSettleInOrderWhateverOrderTheirAnswersCome)
{
  TTraced traced(100);
  // The first round's second hop answers only after the next two rounds have ended.
  traced.Prober->DelayMs = [&traced](int hop) { return traced.Prober->Sends.size() <= 3 && hop == 2 ? 350 : 1; };
  traced.Target->Start();
  ASSERT_TRUE(traced.RunRounds(4));
  traced.Target->Stop();
  EXPECT_EQ(std::vector<uint64_t>(traced.Settled.begin(), traced.Settled.begin() + 4),
            (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(traced.Target->Books().Hop(2).WorstUs(), 350'000);
}

TEST(PathTarget, ALongerPathIsFollowedAndCountsAsOneChange)
{
  TTraced traced(100);
  traced.Target->Start();
  ASSERT_TRUE(traced.RunRounds(3));
  // A third router appears in front of the destination: the third hop's answers change for good.
  traced.Prober->Routers.push_back("10.0.3.1");
  const size_t before = traced.Settled.size();
  ASSERT_TRUE(traced.RunRounds(before + 6));
  traced.Target->Stop();
  const TPathBooks& books = traced.Target->Books();
  EXPECT_EQ(books.HopCount(), 4);
  EXPECT_TRUE(books.Reached());
  EXPECT_EQ(books.Hop(4).LastAddress(), "10.0.9.9");
  EXPECT_EQ(traced.Target->ExpectedHops(), 4);
  ASSERT_EQ(traced.Changes.size(), 1u);
  EXPECT_EQ(traced.Changes[0].Hop, 3);
  EXPECT_EQ(traced.Changes[0].Before, QStringList{"10.0.9.9"});
  EXPECT_EQ(traced.Changes[0].After, QStringList{"10.0.3.1"});
}

TEST(PathTarget, LostAndUnsentRequestsAreLossesOfTheirHop)
{
  TTraced traced(100);
  traced.Prober->Lose = [](uint32_t number, int hop) { return hop == 2 && (number >> 5) % 2 == 0; };
  traced.Target->Start();
  ASSERT_TRUE(traced.RunRounds(6));
  traced.Prober->Refuse = true;
  const size_t before = traced.Settled.size();
  // Rounds begun before the refusals may settle first.
  ASSERT_TRUE(traced.RunRounds(before + 5));
  traced.Target->Stop();
  const TPathBooks& books = traced.Target->Books();
  // Refused rounds reach no destination, and go no further than the destination's known hop:
  // only a router's answer there says the path got longer.
  EXPECT_FALSE(books.Reached());
  EXPECT_EQ(books.HopCount(), 3);
  EXPECT_GE(books.Hop(2).Lost(), 3u + 2u);
  EXPECT_GE(books.Hop(1).Lost(), 2u);
  EXPECT_GE(books.Hop(3).Lost(), 2u);
}

TEST(PathTarget, StopSendsNothingMoreAndSettlesWhatIsInFlight)
{
  TTraced traced(100);
  traced.Prober->DelayMs = [](int) { return 150; };
  traced.Target->Start();
  ASSERT_TRUE(traced.RunRounds(1));
  traced.Target->Stop();
  const size_t sent = traced.Prober->Sends.size();
  const int64_t until = MonotonicNs() + 400'000'000;
  while (MonotonicNs() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(traced.Prober->Sends.size(), sent);
  EXPECT_EQ(traced.Target->RoundsInFlight(), 0u);
}
