// Checks the number parser against a plain reference on arbitrary UTF-16 text.
#include "support/StrToIntDef.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Reference: leading blanks, optional sign, then decimal (must fit int32) or a hexadecimal
// pattern of 1..8 digits after $, x, X, 0x, 0X, negated as a 32-bit pattern.
std::optional<int32_t> Reference(const std::u16string& s)
{
  size_t i = s.find_first_not_of(u' ');
  if (i == std::u16string::npos) return std::nullopt;
  bool negative = false;
  if (s[i] == u'+' || s[i] == u'-') negative = s[i++] == u'-';
  std::u16string rest = s.substr(i);
  for (const std::u16string prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
    if (rest.rfind(prefix, 0) != 0 || rest.size() == prefix.size()) continue;
    if (prefix[0] == u'0' && rest.size() < 3) continue;
    const std::u16string digits = rest.substr(prefix.size());
    if (digits.size() > 8) return std::nullopt;
    uint64_t v = 0;
    for (char16_t c : digits) {
      int d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        return std::nullopt;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    const uint32_t pattern = static_cast<uint32_t>(v);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
  }
  if (rest.empty()) return std::nullopt;
  std::string ascii;
  for (char16_t c : rest) {
    if (c < u'0' || c > u'9') return std::nullopt;
    ascii += static_cast<char>(c);
  }
  const size_t firstNonZero = ascii.find_first_not_of('0');
  if (firstNonZero != std::string::npos && ascii.size() - firstNonZero > 10) return std::nullopt;
  const long long magnitude = std::strtoll(ascii.c_str(), nullptr, 10);
  const long long value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Bias the alphabet towards the characters that matter, but keep arbitrary code units possible.
  static const char16_t alphabet[] = u" +-$xX0123456789abcdefABCDEFg\t.";
  std::u16string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] & 0x80)
      text += alphabet[data[i] % (sizeof(alphabet) / sizeof(char16_t) - 1)];
    else if (i + 1 < size)
      text += static_cast<char16_t>(data[i] | data[++i] << 8);
    else
      text += static_cast<char16_t>(data[i]);
  }
  const QString qtext = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  const std::optional<int32_t> expected = Reference(text);
  const int32_t fallback = 0x5EED;
  const int32_t got = StrToIntDef(qtext, fallback);
  // The default may coincide with a parsed value; check both defaults to tell them apart.
  const int32_t got2 = StrToIntDef(qtext, -fallback);
  if (expected) {
    if (got != *expected || got2 != *expected) std::abort();
  } else if (got != fallback || got2 != -fallback) {
    std::abort();
  }
  return 0;
}
