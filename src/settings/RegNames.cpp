/*
 * Converts text to and from little-endian UTF-16 bytes, and splits a written key name into a root
 * and a checked path. The parser looks the root up first, then cuts the rest into names to test
 * the limits.
 */
#include "RegNames.h"

#include "RegLocation.h"

QByteArray ToUtf16Le(QStringView text)
{
  QByteArray bytes(text.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    bytes[2 * i] = static_cast<char>(c & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(c >> 8);
  }
  return bytes;
}

QString FromUtf16Le(QByteArrayView bytes)
{
  QString text(bytes.size() / 2, Qt::Uninitialized);
  // Bytes go through uint8_t since char may be signed: E9 00 must give U+00E9, not U+FFE9.
  for (qsizetype i = 0; i < text.size(); ++i)
    text[i] = QChar(
        static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return text;
}

QStringList TRegKeyName::Names() const
{
  // Splitting an empty string would give one empty name, so the root itself needs its own case.
  return Path.isEmpty() ? QStringList() : Path.split(QLatin1Char('\\'));
}

TKeyNameError ParseRegKeyName(const QString& text, bool trailingBackslash, TRegKeyName& key, QString* rootText)
{
  key = {};
  const qsizetype slash = text.indexOf(QLatin1Char('\\'));
  const QString rootName = slash < 0 ? text : text.left(slash);
  if (rootText) *rootText = rootName;
  if (!RootKeyFromName(rootName, key.Root) || !RootHasStore(key.Root)) return kn_UnknownRoot;
  if (slash < 0) return kn_Ok;
  key.Path = text.mid(slash + 1);
  if (trailingBackslash && key.Path.endsWith(QLatin1Char('\\'))) key.Path.chop(1);
  if (key.Path.isEmpty()) return trailingBackslash ? kn_Ok : kn_EmptyName;
  const QStringList names = key.Names();
  if (names.size() > MaxKeyDepth) return kn_TooDeep;
  for (const QString& name : names) {
    if (name.isEmpty()) return kn_EmptyName;
    if (name.size() > MaxKeyNameLen) return kn_NameTooLong;
  }
  return kn_Ok;
}
