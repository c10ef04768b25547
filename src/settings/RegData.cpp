/*
 * Converts texts and 32-bit numbers to registry value bytes, and string bytes back to text.
 */
#include "RegData.h"

#include "RegNames.h"

QByteArray StringToRegData(const QString& text)
{
  return ToUtf16Le(text).append(2, '\0');
}

QString RegDataToString(const QByteArray& data)
{
  QString text = FromUtf16Le(data);
  if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) text.truncate(nul);
  return text;
}

QByteArray DwordToRegData(uint32_t value)
{
  QByteArray data(4, '\0');
  // Shifting keeps the order host-independent: 0x12345678 gives 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(value >> (8 * i) & 0xFF);
  return data;
}
