/*
 * Checks two readers of user input: the one that turns a metrics address into an address and port,
 * and the one that turns board rows into the hosts to measure. Both are called directly, with no
 * socket opened.
 */
#include "service/HostSpec.h"
#include "service/MetricsAddress.h"

#include <gtest/gtest.h>

namespace {

// Address and Port are compared only when Ok is true; refused rows leave them empty and 0.
struct TAddressCase {
  const char* Name;
  QString Text;
  bool Ok;
  QString Address;
  uint16_t Port;
};

class MetricsAddressTest : public testing::TestWithParam<TAddressCase> {};

TEST_P(MetricsAddressTest, Reads)
{
  const TAddressCase& c = GetParam();
  QHostAddress address;
  uint16_t port = 1;
  QString error;
  ASSERT_EQ(ParseMetricsAddress(c.Text, address, port, error), c.Ok) << error.toStdString();
  if (!c.Ok) {
    EXPECT_FALSE(error.isEmpty());
    return;
  }
  EXPECT_EQ(address.toString(), c.Address);
  EXPECT_EQ(port, c.Port);
}

// A lone port or an empty address means 127.0.0.1. An IPv6 address needs brackets, since ::1:9100
// is itself a valid address and its port could not be told apart. 65536 is one more than a port
// can hold, and a sign or a blank is refused even where a number follows.
INSTANTIATE_TEST_SUITE_P(
    Table, MetricsAddressTest,
    testing::Values(TAddressCase{"PortAlone", QStringLiteral("9100"), true, QStringLiteral("127.0.0.1"), 9100},
                    TAddressCase{"IPv4", QStringLiteral("0.0.0.0:9101"), true, QStringLiteral("0.0.0.0"), 9101},
                    TAddressCase{"IPv6", QStringLiteral("[::1]:9102"), true, QStringLiteral("::1"), 9102},
                    TAddressCase{"EmptyAddress", QStringLiteral(":9103"), true, QStringLiteral("127.0.0.1"), 9103},
                    TAddressCase{"Name", QStringLiteral("localhost:9100"), false, {}, 0},
                    TAddressCase{"BareIPv6", QStringLiteral("::1:9100"), false, {}, 0},
                    TAddressCase{"PortTooBig", QStringLiteral("65536"), false, {}, 0},
                    TAddressCase{"Signed", QStringLiteral("+80"), false, {}, 0},
                    TAddressCase{"Blank", QStringLiteral(" 80"), false, {}, 0},
                    TAddressCase{"NoPort", QStringLiteral("127.0.0.1:"), false, {}, 0},
                    TAddressCase{"Scoped", QStringLiteral("[fe80::1%eth0]:80"), false, {}, 0}),
    [](const testing::TestParamInfo<TAddressCase>& row) { return row.param.Name; });

TEST(HostsOfTest, EachHostOnceReadAsTheWindowReadsItsBoxes)
{
  const std::vector<TBoardRow> rows{{QStringLiteral("a"), 100, 500},
                                    {QStringLiteral(""), 64, 1000},     // a missing profile
                                    {QStringLiteral(" A "), 64, 2000},  // named again: the first naming counts
                                    {QStringLiteral("b"), 1, 10}};      // clamped as the window clamps
  // " A " is trimmed and matched to "a" regardless of case, so its 64 and 2000 are dropped. The
  // row without a name is skipped, and b's 1 and 10 are raised to the minimums, 16 and 50.
  const std::vector<THostSpec> expected{{QStringLiteral("a"), 100, 500}, {QStringLiteral("b"), 16, 50}};
  EXPECT_EQ(HostsOf(rows), expected);
}

}  // namespace
