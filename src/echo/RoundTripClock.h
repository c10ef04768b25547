#pragma once

#include <cstdint>

// The kernel stamps packets with the wall clock (CLOCK_REALTIME), which can be stepped at any
// moment; the monotonic clock never is. Both run at the same rate (NTP slews both), so the
// difference between them changes only when the wall clock is stepped. A round trip is measured on
// the monotonic time line: each kernel stamp is placed there through the pair of clock readings
// taken nearest to it.

// One moment read on both clocks. A pair split by a preemption is read again.
struct TClockPair {
  int64_t RealNs = 0;
  int64_t MonoNs = 0;
  int64_t OffsetNs() const { return RealNs - MonoNs; }
};

TClockPair ReadClockPair();

// The wall clock's step between two pairs, or 0 when the difference is within reading noise.
int64_t WallClockStepNs(const TClockPair& before, const TClockPair& after);

struct TRoundTripClocks {
  TClockPair Sent;       // read just before the request was sent
  int64_t TxRealNs = 0;  // the kernel's transmit stamp of the request, 0 when none
  int64_t RxRealNs = 0;  // the kernel's receive stamp of the reply, 0 when none
  TClockPair Read;       // read just after the reply was read
};

struct TRoundTrip {
  int64_t Ns = 0;
  bool TxStamped = false;  // the kernel's transmit stamp was the start
};

// The round trip from the kernel's stamps where they are consistent with our own readings, with
// any step of the wall clock in between taken out; otherwise the monotonic difference of our
// readings, which includes our own waits.
TRoundTrip MeasureRoundTrip(const TRoundTripClocks& clocks);
