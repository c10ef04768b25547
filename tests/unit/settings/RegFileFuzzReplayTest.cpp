// The fuzz target's own checks, run on fixed inputs in every test run.
#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdint>

// Takes raw bytes and their length, with no terminator needed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(RegFileFuzzReplay, SeedsKeepTheRoundTrip)
{
  const QByteArray header = "Windows Registry Editor Version 5.00\r\n\r\n";
  // From empty input through escapes, continued hex lines and deletions to UTF-16. The last seed
  // gives its lengths because a zero byte would otherwise end the literal.
  const QByteArray seeds[] = {
      "",
      header,
      header + "[HKLM\\a]\r\n\"s\"=\"x\\\\y\\\"z\"\r\n@=dword:1\r\n\"b\"=hex:01,\\\r\n  02\r\n\"n\"=hex(0):\r\n",
      header + "[-HKCU\\gone]\r\n[HKCU\\x]\r\n\"v\"=-\r\n\"q\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff,\r\n",
      header + "[HKLM\\a]\r\n\"bad\"=hex:1,2,3\r\n",
      QByteArray("\xFF\xFE", 2) + QByteArray("W\0", 2),
  };
  // An empty seed is passed too, with size 0.
  for (const QByteArray& seed : seeds)
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.constData()),
                                     static_cast<size_t>(seed.size())),
              0);
}

}  // namespace
