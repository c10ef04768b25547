#pragma once

#include <cstdint>

// The ICMP library's status for an ICMP error report (Type, Code) about one of our requests.
int32_t StatusForIcmpError(uint8_t type, uint8_t code);

// The status for an ICMPv6 error report (Type, Code): the one of its IPv4 counterpart.
int32_t StatusForIcmp6Error(uint8_t type, uint8_t code);

// The status for a request the kernel refused to send (errno of sendto).
int32_t StatusForSendError(int error);
