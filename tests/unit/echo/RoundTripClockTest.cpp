/*
 * Checks that a round trip taken from wall-clock packet stamps stays right when the wall clock is
 * stepped meanwhile. Each case describes one exchange in milliseconds; the test turns it into
 * stamps and clock readings in which a step moves wall-clock values but not monotonic ones. The
 * last test checks how a step is derived from two paired readings.
 */
#include "echo/RoundTripClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int64_t SentRealNs = 1'700'000'000'000'000'000;
constexpr int64_t SentMonoNs = 50'000'000'000;

int64_t Ns(double ms)
{
  // Rounds because a product such as 20.35 * 1e6 may land just under the whole number; a plain
  // cast would then lose a nanosecond, and the results are compared exactly.
  return std::llround(ms * 1e6);
}

// Times in ms from the reading before the send; a stamp of 0 is no stamp. The wall clock steps by
// StepMs after the send: before the reply arrives, or while it waits to be read.
struct TRoundTripCase {
  const char* Name;
  double TxMs;
  double RxMs;
  double ReadMs;
  double StepMs;
  double ExpectedMs;
  bool TxStamped;
  bool StepBeforeReply = true;
};

class RoundTrip : public testing::TestWithParam<TRoundTripCase> {};

TEST_P(RoundTrip, IsMeasuredOnTheMonotonicTimeLine)
{
  const TRoundTripCase& c = GetParam();
  TRoundTripClocks clocks;
  clocks.Sent = {SentRealNs, SentMonoNs};
  clocks.TxRealNs = c.TxMs == 0 ? 0 : SentRealNs + Ns(c.TxMs);
  clocks.RxRealNs = c.RxMs == 0 ? 0 : SentRealNs + Ns(c.RxMs + (c.StepBeforeReply ? c.StepMs : 0));
  clocks.Read = {SentRealNs + Ns(c.ReadMs + c.StepMs), SentMonoNs + Ns(c.ReadMs)};
  const TRoundTrip rtt = MeasureRoundTrip(clocks);
  EXPECT_EQ(rtt.Ns, Ns(c.ExpectedMs));
  EXPECT_EQ(rtt.TxStamped, c.TxStamped);
}

// In WallClockSteppedForward the stamps are 9551 ms apart and the 45 ms step comes off, giving
// 9506. In SteppedForwardWhileTheReplyWaited they are 5.05 ms apart and stay so, as taking 45 off
// would put the reply before its send. Without a usable receive stamp the read time counts, here
// 21 ms.
INSTANTIATE_TEST_SUITE_P(
    Clocks, RoundTrip,
    testing::Values(TRoundTripCase{"BothStamps", 0.05, 20.35, 21.0, 0, 20.30, true},
                    TRoundTripCase{"WallClockSteppedForward", 0.1, 9506.1, 9507.0, 45, 9506.0, true},
                    TRoundTripCase{"WallClockSteppedBack", 0.05, 20.35, 33.0, -13, 20.30, true},
                    TRoundTripCase{"SteppedForwardWhileTheReplyWaited", 0.05, 5.1, 10.0, 45, 5.05, true, false},
                    TRoundTripCase{"SteppedBackWhileTheReplyWaited", 0.05, 5.1, 10.0, -45, 5.05, true, false},
                    TRoundTripCase{"NoTransmitStamp", 0, 20.35, 21.0, 0, 20.35, false},
                    TRoundTripCase{"TransmitStampOfAnEarlierSend", -5.0, 20.35, 21.0, 0, 20.35, false},
                    TRoundTripCase{"NoReceiveStamp", 0.05, 0, 21.0, 45, 21.0, false},
                    TRoundTripCase{"ReceiveStampAfterTheRead", 0.05, 30.0, 21.0, 0, 21.0, false}),
    [](const testing::TestParamInfo<TRoundTripCase>& caseInfo) { return caseInfo.param.Name; });

TEST(ClockPair, StepIsZeroWithinReadingNoiseAndExactBeyond)
{
  const TClockPair first = ReadClockPair();
  const TClockPair second = ReadClockPair();
  EXPECT_GE(second.MonoNs, first.MonoNs);
  EXPECT_EQ(WallClockStepNs(first, second), 0);
  TClockPair noisy = first;
  // A difference of 0.01 ms passes for the delay between reading the two clocks, while 45 ms must
  // come back in full.
  noisy.RealNs += Ns(0.01);
  EXPECT_EQ(WallClockStepNs(first, noisy), 0);
  TClockPair stepped = first;
  stepped.RealNs += Ns(45);
  EXPECT_EQ(WallClockStepNs(first, stepped), Ns(45));
}

}  // namespace
