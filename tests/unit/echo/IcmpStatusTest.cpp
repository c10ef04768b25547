/*
 * Checks how failures become the IP_* statuses of the ICMP library, from two sources: the type and
 * code of a received error report, with one function per IP version, and the errno of a send that
 * failed.
 */
#include "echo/IcmpDll.h"
#include "echo/IcmpStatus.h"

#include <gtest/gtest.h>

#include <cerrno>

struct TReportCase {
  bool Icmp6;
  uint8_t Type;
  uint8_t Code;
  int32_t Status;
};

class ErrorReportStatus : public testing::TestWithParam<TReportCase> {};

// ICMPv6 reports give the statuses of their IPv4 counterparts.
TEST_P(ErrorReportStatus, GivesTheIcmpLibrarysNumber)
{
  // The numbers overlap between the versions: type 3 is unreachable in ICMP but time exceeded in
  // ICMPv6, so the flag must pick the function.
  const TReportCase& c = GetParam();
  EXPECT_EQ(c.Icmp6 ? StatusForIcmp6Error(c.Type, c.Code) : StatusForIcmpError(c.Type, c.Code), c.Status);
}

// Code 13 of type 3 shares the status of host unreachable. ICMPv6 type 128 is an echo request, not
// an error, and gives the general failure.
INSTANTIATE_TEST_SUITE_P(
    Reports, ErrorReportStatus,
    testing::Values(
        TReportCase{false, 3, 0, IP_DEST_NET_UNREACHABLE}, TReportCase{false, 3, 1, IP_DEST_HOST_UNREACHABLE},
        TReportCase{false, 3, 2, IP_DEST_PROT_UNREACHABLE}, TReportCase{false, 3, 3, IP_DEST_PORT_UNREACHABLE},
        TReportCase{false, 3, 4, IP_PACKET_TOO_BIG}, TReportCase{false, 3, 13, IP_DEST_HOST_UNREACHABLE},
        TReportCase{false, 11, 0, IP_TTL_EXPIRED_TRANSIT}, TReportCase{false, 11, 1, IP_TTL_EXPIRED_REASSEM},
        TReportCase{false, 12, 0, IP_PARAM_PROBLEM}, TReportCase{false, 4, 0, IP_SOURCE_QUENCH},
        TReportCase{true, 1, 0, IP_DEST_NET_UNREACHABLE}, TReportCase{true, 1, 1, IP_DEST_HOST_UNREACHABLE},
        TReportCase{true, 1, 3, IP_DEST_HOST_UNREACHABLE}, TReportCase{true, 1, 4, IP_DEST_PORT_UNREACHABLE},
        TReportCase{true, 2, 0, IP_PACKET_TOO_BIG}, TReportCase{true, 3, 0, IP_TTL_EXPIRED_TRANSIT},
        TReportCase{true, 3, 1, IP_TTL_EXPIRED_REASSEM}, TReportCase{true, 4, 1, IP_PARAM_PROBLEM},
        TReportCase{true, 128, 0, IP_GENERAL_FAILURE}));

TEST(SendErrorStatus, IsNeverSuccess)
{
  EXPECT_EQ(StatusForSendError(ENETUNREACH), IP_DEST_NET_UNREACHABLE);
  EXPECT_EQ(StatusForSendError(EHOSTUNREACH), IP_DEST_HOST_UNREACHABLE);
  EXPECT_EQ(StatusForSendError(EMSGSIZE), IP_PACKET_TOO_BIG);
  EXPECT_EQ(StatusForSendError(EIO), IP_GENERAL_FAILURE);
  // Even an errno of 0 must not turn a failed send into a success.
  EXPECT_NE(StatusForSendError(0), IP_SUCCESS);
}
