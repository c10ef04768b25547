// The key-and-value-name fuzz target's own checks, run on fixed inputs in every test run.
#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The target's input: 16-bit little-endian units.
QByteArray Units(std::initializer_list<char16_t> units)
{
  QByteArray bytes;
  for (const char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST(RegNamesFuzzReplay, SeedsKeepTheRoundTripOrAreRefused)
{
  const QByteArray seeds[] = {
      QByteArray(),
      // A key name that would be read back as a section of the machine's root: refused.
      Units({0, 9, u'x', u']', u'\r', u'\n', u'[', u'H', u'K', u'L', u'M', 0}),
      // Value names with a lone LF or CR: refused.
      Units({0, 1, u'k', 1, 3, u'a', u'\n', u'b', 1, 2, u'x', 0}),
      Units({0, 1, u'k', 1, 2, u'\r', u'b', 1, 0}),
      // Every other awkward unit in key and value names: quotes, backslashes, brackets, '=', ';',
      // '@', '-', blanks at both ends, a lone surrogate, the Unicode line separators.
      Units({0,      8,      u'-',   u' ',  u']',   u'[', u';', u'=', u'"', u' ', 3, 6, u'"', u'\\',  u'@', u'=',
             0xD800, u' ',   1,      4,     u'a',   0,    u'b', 0,    1,    u'@', 4, 2, 1,    2,      3,    4,
             4,      0x2028, 0x0085, u'\t', 0xFFFF, 11,   3,    1,    2,    3,    1, 3, u'a', 0xDFFF, u'z', 0}),
      // Deeper keys with data of every type.
      Units({0, 1, u'a', 2, 0, 1, 2, u'x', 0, 4, u'd', 1, 5, u'v', 7, 4, u'a', 0, 0, 0, 1, 1, u'b', 0}),
  };
  for (const QByteArray& seed : seeds)
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.constData()),
                                     static_cast<size_t>(seed.size())),
              0);
}

}  // namespace
