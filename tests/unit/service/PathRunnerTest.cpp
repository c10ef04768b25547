/*
 * Drives the path runner on the Qt event loop, with scripted probers in place of real ones, and
 * checks its event lines, its samples and what it keeps when the host list changes. Tests set the
 * hosts, run the loop until enough rounds are booked, then look at the results.
 */
#include "../path/ScriptedPathProber.h"
#include "path/PathTarget.h"
#include "service/PathRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace {
// The runner owns the probers; Probers holds plain pointers to them, so that a test can alter a
// route while it runs. Probers is declared before Runner because the runner's factory appends to
// it.
struct TTraces {
  std::vector<TScriptedProber*> Probers;
  TPathRunner Runner{[this](const QHostAddress& address) {
    auto prober = std::make_unique<TScriptedProber>();
    prober->Target = address.toString();
    Probers.push_back(prober.get());
    return prober;
  }};
  QStringList Lines;

  TTraces()
  {
    Runner.OnLine = [this](const QString& line) { Lines.append(line); };
  }

  // Runs the loop until `done` holds or ten seconds have passed.
  bool RunUntil(const std::function<bool()>& done)
  {
    const int64_t limit = MonotonicNs() + 10'000'000'000;
    while (!done() && MonotonicNs() < limit) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked once more, so a condition met just at the limit still counts.
    return done();
  }

  // Gives 0 for a host the runner does not have, so a wait can start before the first round.
  uint64_t Rounds(const QString& host)
  {
    TPathTarget* target = Runner.TargetOf(host);
    return target ? target->Books().Rounds() : 0;
  }
};
}  // namespace

TEST(PathRunner, ARouteChangeIsOneEventLine)
{
  TTraces traces;
  traces.Runner.SetHosts({{"127.0.0.1", 64, 100}, {"127.0.0.2", 64, 100}});
  ASSERT_TRUE(traces.RunUntil([&] { return traces.Rounds("127.0.0.1") >= 3 && traces.Rounds("127.0.0.2") >= 3; }));
  ASSERT_EQ(traces.Probers.size(), 2u);
  EXPECT_EQ(traces.Runner.TargetOf("127.0.0.1")->Interval(), 100u);
  const std::vector<TPathSample> samples = traces.Runner.Samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].Host, "127.0.0.1");
  EXPECT_EQ(samples[0].Books->HopCount(), 3);

  // The probers may be made in either order: take 127.0.0.1's by its target.
  TScriptedProber* first = nullptr;
  for (TScriptedProber* prober : traces.Probers)
    if (prober->Target == "127.0.0.1") first = prober;
  ASSERT_NE(first, nullptr);
  // The index counts from 0, so entry 1 is the router at hop 2, as the event line says.
  first->Routers[1] = "10.0.2.99";
  const uint64_t from = traces.Rounds("127.0.0.1");
  ASSERT_TRUE(traces.RunUntil([&] { return traces.Rounds("127.0.0.1") >= from + 6; }));
  // One line in all: neither the steady rounds after the change nor the other host may add any.
  ASSERT_EQ(traces.Lines.size(), 1) << traces.Lines.join(u'\n').toStdString();
  EXPECT_TRUE(
      traces.Lines[0].endsWith(" route-changed host=127.0.0.1 address=127.0.0.1 hop=2 before=10.0.2.1 after=10.0.2.99"))
      << traces.Lines[0].toStdString();
}

// An empty list hides the host from samples and lookups, but its books must survive. Naming it
// again resumes them with the new interval, and the prober count of 1 shows that no second prober
// was made.
TEST(PathRunner, AHostNamedAgainGoesOnWithItsBooks)
{
  TTraces traces;
  traces.Runner.SetHosts({{"127.0.0.1", 64, 100}});
  ASSERT_TRUE(traces.RunUntil([&] { return traces.Rounds("127.0.0.1") >= 2; }));
  traces.Runner.SetHosts({});
  EXPECT_TRUE(traces.Runner.Samples().empty());
  EXPECT_EQ(traces.Runner.TargetOf("127.0.0.1"), nullptr);
  traces.Runner.SetHosts({{"127.0.0.1", 64, 200}});
  TPathTarget* target = traces.Runner.TargetOf("127.0.0.1");
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->Running());
  EXPECT_EQ(target->Interval(), 200u);
  EXPECT_GE(target->Books().Rounds(), 2u);
  EXPECT_EQ(traces.Probers.size(), 1u);
}

TEST(PathRunner, TheOptionIsTakenOut)
{
  // The option is given twice: both must go, and the rest keep their order. The second call then
  // finds none.
  QStringList arguments{"-i:100", "--path", "a", "--path"};
  EXPECT_TRUE(TakePathOption(arguments));
  EXPECT_EQ(arguments, (QStringList{"-i:100", "a"}));
  EXPECT_FALSE(TakePathOption(arguments));
}
