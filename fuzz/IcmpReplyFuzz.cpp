// Feeds arbitrary bytes to the reply parser, as a raw socket (with IP header) and as a datagram
// socket (without) would deliver them.
#include "echo/IcmpPacket.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  for (const bool hasIpHeader : {true, false}) {
    const TIcmpPacketInfo info = ParseIcmpPacket(data, size, hasIpHeader);
    if (info.Kind == pk_EchoReply && (info.DataOffset > size || info.DataLength > size - info.DataOffset))
      __builtin_trap();
  }
  return 0;
}
