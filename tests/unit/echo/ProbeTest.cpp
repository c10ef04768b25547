#include "echo/Probe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

// Addresses read from text print back in the canonical form, and the families never compare equal.
TEST(ProbeAddress, ParsesAndPrintsBothFamilies)
{
  const struct {
    const char* Text;
    int Family;
    const char* Printed;
  } cases[] = {
      {"10.77.0.2", AF_INET, "10.77.0.2"},
      {"fd00:77:0::2", AF_INET6, "fd00:77::2"},
      {"::ffff:10.77.0.2", AF_INET6, "::ffff:10.77.0.2"},
      {"10.77.0", AF_UNSPEC, ""},
      {"", AF_UNSPEC, ""},
  };
  for (const auto& c : cases) {
    const TProbeAddress address = TProbeAddress::Parse(c.Text);
    EXPECT_EQ(address.Family, c.Family) << c.Text;
    EXPECT_EQ(address.Text(), c.Printed) << c.Text;
  }
  EXPECT_EQ(TProbeAddress::Parse("10.77.0.2").V4(), inet_addr("10.77.0.2"));
  EXPECT_EQ(TProbeAddress::FromV4(inet_addr("10.77.0.2")), TProbeAddress::Parse("10.77.0.2"));
  EXPECT_FALSE(TProbeAddress::Parse("0.0.0.0") == TProbeAddress::Parse("::"));
}

// The window's whole milliseconds round the kernel's nanoseconds exactly as before; µs keep what
// the milliseconds lose.
TEST(ProbeCompletion, RoundsTheRoundTrip)
{
  TProbeCompletion c;
  EXPECT_EQ(c.RoundTripUs(), -1);
  EXPECT_EQ(c.RoundTripMs(), -1);
  c.RoundTripNs = 300400;
  EXPECT_EQ(c.RoundTripUs(), 300);
  EXPECT_EQ(c.RoundTripMs(), 0);
  c.RoundTripNs = 2500000;  // a half goes to the even neighbour
  EXPECT_EQ(c.RoundTripMs(), 2);
  c.RoundTripNs = 3500000;
  EXPECT_EQ(c.RoundTripMs(), 4);
  c.RoundTripNs = 1500;
  EXPECT_EQ(c.RoundTripUs(), 2);
}
