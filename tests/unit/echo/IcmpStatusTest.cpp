#include "echo/IcmpDll.h"
#include "echo/IcmpStatus.h"

#include <gtest/gtest.h>

#include <cerrno>

struct TReportCase {
  uint8_t Type;
  uint8_t Code;
  int32_t Status;
};

class ErrorReportStatus : public testing::TestWithParam<TReportCase> {};

TEST_P(ErrorReportStatus, GivesTheIcmpLibrarysNumber)
{
  EXPECT_EQ(StatusForIcmpError(GetParam().Type, GetParam().Code), GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(Reports, ErrorReportStatus,
                         testing::Values(TReportCase{3, 0, IP_DEST_NET_UNREACHABLE},
                                         TReportCase{3, 1, IP_DEST_HOST_UNREACHABLE},
                                         TReportCase{3, 2, IP_DEST_PROT_UNREACHABLE},
                                         TReportCase{3, 3, IP_DEST_PORT_UNREACHABLE},
                                         TReportCase{3, 4, IP_PACKET_TOO_BIG},
                                         TReportCase{3, 13, IP_DEST_HOST_UNREACHABLE},
                                         TReportCase{11, 0, IP_TTL_EXPIRED_TRANSIT},
                                         TReportCase{11, 1, IP_TTL_EXPIRED_REASSEM},
                                         TReportCase{12, 0, IP_PARAM_PROBLEM},
                                         TReportCase{4, 0, IP_SOURCE_QUENCH}));

class Icmp6ErrorReportStatus : public testing::TestWithParam<TReportCase> {};

// The same statuses as the IPv4 counterparts.
TEST_P(Icmp6ErrorReportStatus, GivesTheIcmpLibrarysNumber)
{
  EXPECT_EQ(StatusForIcmp6Error(GetParam().Type, GetParam().Code), GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(Reports, Icmp6ErrorReportStatus,
                         testing::Values(TReportCase{1, 0, IP_DEST_NET_UNREACHABLE},
                                         TReportCase{1, 1, IP_DEST_HOST_UNREACHABLE},
                                         TReportCase{1, 3, IP_DEST_HOST_UNREACHABLE},
                                         TReportCase{1, 4, IP_DEST_PORT_UNREACHABLE},
                                         TReportCase{2, 0, IP_PACKET_TOO_BIG},
                                         TReportCase{3, 0, IP_TTL_EXPIRED_TRANSIT},
                                         TReportCase{3, 1, IP_TTL_EXPIRED_REASSEM},
                                         TReportCase{4, 1, IP_PARAM_PROBLEM},
                                         TReportCase{128, 0, IP_GENERAL_FAILURE}));

TEST(SendErrorStatus, IsNeverSuccess)
{
  EXPECT_EQ(StatusForSendError(ENETUNREACH), IP_DEST_NET_UNREACHABLE);
  EXPECT_EQ(StatusForSendError(EHOSTUNREACH), IP_DEST_HOST_UNREACHABLE);
  EXPECT_EQ(StatusForSendError(EMSGSIZE), IP_PACKET_TOO_BIG);
  EXPECT_EQ(StatusForSendError(EIO), IP_GENERAL_FAILURE);
  EXPECT_NE(StatusForSendError(0), IP_SUCCESS);
}
