#include "RoundTripClock.h"

#include "support/ClockNs.h"

#include <cstdlib>

namespace {

// A pair is read within 20 µs, so two offsets differ by at most that much without a step.
constexpr int64_t PairWindowNs = 20000;
constexpr int64_t StepNoiseNs = 2 * PairWindowNs;
// A transmit stamp may precede our reading before the send only by the reading's own noise.
constexpr int64_t StampToleranceNs = 200000;

}  // namespace

TClockPair ReadClockPair()
{
  TClockPair pair;
  for (int tries = 0; tries < 3; ++tries) {
    const int64_t before = MonotonicNs();
    pair.RealNs = ClockNs(CLOCK_REALTIME);
    const int64_t after = MonotonicNs();
    pair.MonoNs = before + (after - before) / 2;
    if (after - before < PairWindowNs) break;
  }
  return pair;
}

int64_t WallClockStepNs(const TClockPair& before, const TClockPair& after)
{
  const int64_t step = after.OffsetNs() - before.OffsetNs();
  return std::llabs(step) <= StepNoiseNs ? 0 : step;
}

TRoundTrip MeasureRoundTrip(const TRoundTripClocks& clocks)
{
  const int64_t monoRtt = clocks.Read.MonoNs - clocks.Sent.MonoNs;
  TRoundTrip result{monoRtt < 0 ? 0 : monoRtt, false};
  if (clocks.RxRealNs == 0) return result;

  // A step between the send and the reply is taken to lie between the two stamps, which span
  // most of that time; where that places the reply outside our own readings, the step came after
  // the reply arrived, while it waited to be read.
  const int64_t step = WallClockStepNs(clocks.Sent, clocks.Read);
  const auto plausible = [&](int64_t mono) {
    return mono >= clocks.Sent.MonoNs && mono <= clocks.Read.MonoNs + StampToleranceNs;
  };
  int64_t rxMono = clocks.RxRealNs - step - clocks.Sent.OffsetNs();
  if (!plausible(rxMono)) rxMono = clocks.RxRealNs - clocks.Sent.OffsetNs();
  if (!plausible(rxMono)) return result;

  int64_t startMono = clocks.Sent.MonoNs;
  if (clocks.TxRealNs != 0) {
    const int64_t txMono = clocks.TxRealNs - clocks.Sent.OffsetNs();
    if (txMono >= clocks.Sent.MonoNs - StampToleranceNs && txMono <= rxMono) {
      startMono = txMono;
      result.TxStamped = true;
    }
  }
  result.Ns = rxMono - startMono;
  return result;
}
