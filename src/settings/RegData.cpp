#include "RegData.h"

QByteArray StringToRegData(const QString& text)
{
  QByteArray data;
  data.reserve((text.size() + 1) * 2);
  for (QChar c : text) {
    data += static_cast<char>(c.unicode() & 0xFF);
    data += static_cast<char>(c.unicode() >> 8);
  }
  data.append(2, '\0');
  return data;
}

QString RegDataToString(const QByteArray& data)
{
  QString text;
  for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
    const auto c = static_cast<char16_t>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8);
    if (c == 0) break;
    text += QChar(c);
  }
  return text;
}
