/*
 * Translates three sources of failure, ICMP reports, ICMPv6 reports and the errno of a send, into
 * one set of IP_ status codes, so that callers treat both address families and local refusals
 * alike. The functions are plain switches without state, and whatever type or errno they don't
 * list becomes IP_GENERAL_FAILURE.
 */
#include "IcmpStatus.h"

#include "IcmpDll.h"
#include "IcmpPacket.h"

#include <cerrno>

int32_t StatusForIcmpError(uint8_t type, uint8_t code)
{
  switch (type) {
    case ICMP_TYPE_DEST_UNREACHABLE:
      switch (code) {
        case 0: return IP_DEST_NET_UNREACHABLE;
        case 1: return IP_DEST_HOST_UNREACHABLE;
        case 2: return IP_DEST_PROT_UNREACHABLE;
        case 3: return IP_DEST_PORT_UNREACHABLE;
        // Fragmentation needed but forbidden; ICMPv6 reports the same through a type of its own.
        case 4: return IP_PACKET_TOO_BIG;
        // Network unknown, prohibited, or unreachable for the type of service: all concern the
        // network, as code 0 does.
        case 6:
        case 9:
        case 11: return IP_DEST_NET_UNREACHABLE;
        default: return IP_DEST_HOST_UNREACHABLE;
      }
    // Code 1 means that fragments were not reassembled in time, not that the TTL ran out.
    case ICMP_TYPE_TIME_EXCEEDED: return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP_TYPE_PARAMETER_PROBLEM: return IP_PARAM_PROBLEM;
    case ICMP_TYPE_SOURCE_QUENCH: return IP_SOURCE_QUENCH;
    default: return IP_GENERAL_FAILURE;
  }
}

int32_t StatusForIcmp6Error(uint8_t type, uint8_t code)
{
  switch (type) {
    case ICMP6_TYPE_DEST_UNREACHABLE:
      switch (code) {
        case 0: return IP_DEST_NET_UNREACHABLE;  // no route
        case 4: return IP_DEST_PORT_UNREACHABLE;
        default: return IP_DEST_HOST_UNREACHABLE;  // address unreachable, prohibited, out of scope
      }
    case ICMP6_TYPE_PACKET_TOO_BIG: return IP_PACKET_TOO_BIG;
    case ICMP6_TYPE_TIME_EXCEEDED: return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP6_TYPE_PARAMETER_PROBLEM: return IP_PARAM_PROBLEM;
    default: return IP_GENERAL_FAILURE;
  }
}

int32_t StatusForSendError(int error)
{
  switch (error) {
    case ENETUNREACH:
    case ENETDOWN: return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
    case EHOSTDOWN: return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    case ENOBUFS:
    case ENOMEM: return IP_NO_RESOURCES;
    // sendto gives EACCES for a broadcast address without SO_BROADCAST, so it counts against the
    // destination.
    case EACCES:
    case EINVAL:
    case EADDRNOTAVAIL: return IP_BAD_DESTINATION;
    default: return IP_GENERAL_FAILURE;
  }
}
