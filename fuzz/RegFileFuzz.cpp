// Feeds arbitrary bytes to the registry export file parser. Whatever parses must format to a
// text that parses again to the same content, so the export/import round trip holds for every
// file the parser accepts.
#include "settings/RegFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  TRegFileContent content;
  TRegFileError error;
  if (!ParseRegFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), content, error)) {
    if (error.Message.isEmpty()) std::abort();
    return 0;
  }
  const QString text = FormatRegFile(content);
  TRegFileContent again;
  if (!ParseRegFile(EncodeRegFile(text), again, error)) std::abort();
  if (FormatRegFile(again) != text) std::abort();
  return 0;
}
