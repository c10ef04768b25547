// Builds a key tree from arbitrary bytes: key and value names of any UTF-16 units that the store
// allows (every unit but the backslash and NUL in key names, every unit in value names), with
// data of every type. Whatever export accepts must import back to the same tree and export again
// to the same text; what it refuses must hold a name that the text cannot carry.
#include "settings/RegFile.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

// The input, read as a stream of little-endian 16-bit units.
class TUnits {
public:
  TUnits(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool AtEnd() const { return FPos + 1 >= FSize; }
  char16_t Next()
  {
    if (AtEnd()) return 0;
    const char16_t u = static_cast<char16_t>(FData[FPos] | FData[FPos + 1] << 8);
    FPos += 2;
    return u;
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// A name of 0 to 31 units; key names skip the units a key name cannot hold and are never empty.
QString Name(TUnits& units, bool keyName)
{
  QString name;
  const int length = units.Next() % 32;
  for (int i = 0; i < length; ++i) {
    const char16_t u = units.Next();
    if (keyName && (u == u'\\' || u == 0)) continue;
    name += QChar(u);
  }
  if (keyName && name.isEmpty()) name = QStringLiteral("k");
  return name;
}

bool CanCarry(const QString& name)
{
  return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')) && !name.contains(QChar(0));
}

bool SameContent(const TRegFileContent& a, const TRegFileContent& b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Root != b[i].Root || a[i].Path != b[i].Path || a[i].Values.size() != b[i].Values.size()) return false;
    for (size_t j = 0; j < a[i].Values.size(); ++j) {
      const TRegFileValue &x = a[i].Values[j], &y = b[i].Values[j];
      if (x.Name != y.Name || x.Type != y.Type || x.Data != y.Data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  TUnits units(data, size);
  TRegFileContent content;
  bool carriable = true;
  QStringList path;
  while (!units.AtEnd() && content.size() < 16) {
    // Each section goes one level deeper or starts again below the root.
    if (units.Next() % 2 == 0) path.clear();
    path << Name(units, true);
    TRegFileKey key{HKEY_CURRENT_USER, path.join(QLatin1Char('\\')), false, 0, {}};
    carriable &= CanCarry(key.Path);
    const int values = units.Next() % 4;
    for (int i = 0; i < values; ++i) {
      TRegFileValue value{Name(units, false), false, static_cast<DWORD>(units.Next() % 12), {}};
      carriable &= CanCarry(value.Name);
      const int bytes = units.Next() % 16;
      for (int b = 0; b < bytes; ++b) value.Data += static_cast<char>(units.Next());
      key.Values.push_back(value);
    }
    content.push_back(key);
  }
  const QString refused = RegFileUnwritable(content);
  if (!refused.isEmpty()) {
    if (carriable) std::abort();  // refused a tree that the text could carry
    return 0;
  }
  if (!carriable) std::abort();  // accepted a name that the text cannot carry
  const QString text = FormatRegFile(content);
  TRegFileContent again;
  TRegFileError error;
  if (!ParseRegFile(EncodeRegFile(text), again, error)) std::abort();
  if (!SameContent(content, again)) std::abort();
  if (FormatRegFile(again) != text) std::abort();
  return 0;
}
