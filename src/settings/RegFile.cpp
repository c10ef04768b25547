#include "RegFile.h"

#include "RegData.h"
#include "RegLocation.h"
#include "RegNames.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");
constexpr int HexLineWidth = 76;

QString Escape(const QString& text)
{
  QString out;
  out.reserve(text.size() + 2);
  for (QChar c : text) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"')) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

// A REG_SZ that the quoted form gives back byte for byte: one closing NUL, no other NUL, and no
// line break (a quoted text cannot span lines).
bool QuotedFormFits(const QByteArray& data, QString& text)
{
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  text = FromUtf16Le(data);
  if (text.back() != QChar(0)) return false;
  text.chop(1);
  return !text.contains(QChar(0)) && !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'));
}

void AppendHex(QString& out, const QString& prefix, const QByteArray& data)
{
  QString line = prefix;
  for (qsizetype i = 0; i < data.size(); ++i) {
    QString piece = QStringLiteral("%1").arg(static_cast<uint8_t>(data[i]), 2, 16, QLatin1Char('0'));
    if (i + 1 < data.size()) piece += QLatin1Char(',');
    if (line.size() + piece.size() > HexLineWidth && line.endsWith(QLatin1Char(','))) {
      out += line + QStringLiteral("\\\r\n");
      line = QStringLiteral("  ");
    }
    line += piece;
  }
  out += line + QStringLiteral("\r\n");
}

void AppendValue(QString& out, const TRegFileValue& value)
{
  const QString name = value.Name.isEmpty() ? QStringLiteral("@") : QLatin1Char('"') + Escape(value.Name) + QLatin1Char('"');
  if (value.Delete) {
    out += name + QStringLiteral("=-\r\n");
    return;
  }
  QString text;
  if (value.Type == REG_SZ && QuotedFormFits(value.Data, text)) {
    out += name + QStringLiteral("=\"") + Escape(text) + QStringLiteral("\"\r\n");
  } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(value.Data[i]);
    out += name + QStringLiteral("=dword:%1\r\n").arg(v, 8, 16, QLatin1Char('0'));
  } else if (value.Type == REG_BINARY) {
    AppendHex(out, name + QStringLiteral("=hex:"), value.Data);
  } else {
    AppendHex(out, name + QStringLiteral("=hex(%1):").arg(value.Type, 0, 16), value.Data);
  }
}

bool DecodeText(const QByteArray& bytes, QString& text)
{
  if (bytes.startsWith("\xFF\xFE")) {
    if (bytes.size() % 2 != 0) return false;
    text = FromUtf16Le(QByteArrayView(bytes).sliced(2));
  } else {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (decoder.hasError()) return false;
  }
  return !text.contains(QChar(0));
}

// A parse in progress over the file's lines; each step throws TRegFileError.
class TRegFileParser {
public:
  explicit TRegFileParser(QStringList lines) : FLines(std::move(lines)) {}
  TRegFileContent Parse();

private:
  [[noreturn]] void Fail(const QString& message) const { throw TRegFileError{static_cast<int>(FLine + 1), message}; }
  TRegFileKey ParseSection(const QString& line);
  TRegFileValue ParseValue(QString line);
  QString ParseQuoted(const QString& line, qsizetype& pos);
  QByteArray ParseHexBytes(const QString& text);
  static bool ParseHexNumber(const QString& text, int maxDigits, uint32_t& value);

  QStringList FLines;
  qsizetype FLine = 0;
};

TRegFileContent TRegFileParser::Parse()
{
  while (FLine < FLines.size() && FLines[FLine].trimmed().isEmpty()) ++FLine;
  if (FLine >= FLines.size()) FLine = 0;
  if (FLines[FLine].trimmed() != Header)
    Fail(QStringLiteral("not a registry export file (the first line must be \"%1\")").arg(Header));
  TRegFileContent content;
  for (++FLine; FLine < FLines.size(); ++FLine) {
    const QString line = FLines[FLine].trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      content.push_back(ParseSection(line));
    } else if (line.startsWith(QLatin1Char('"')) || line.startsWith(QLatin1Char('@'))) {
      if (content.empty()) Fail(QStringLiteral("a value line before the first key"));
      TRegFileValue value = ParseValue(line);
      if (!content.back().Delete) content.back().Values.push_back(std::move(value));
    } else {
      Fail(QStringLiteral("unexpected text"));
    }
  }
  return content;
}

TRegFileKey TRegFileParser::ParseSection(const QString& line)
{
  if (!line.endsWith(QLatin1Char(']'))) Fail(QStringLiteral("a key line must end with \"]\""));
  TRegFileKey key;
  key.Line = static_cast<int>(FLine + 1);
  QString name = line.mid(1, line.size() - 2);
  if (name.startsWith(QLatin1Char('-'))) {
    key.Delete = true;
    name.remove(0, 1);
  }
  TRegKeyName parsed;
  QString rootName;
  switch (ParseRegKeyName(name, false, parsed, &rootName)) {
    case kn_Ok: break;
    case kn_UnknownRoot: Fail(QStringLiteral("unknown root key \"%1\"").arg(rootName));
    case kn_TooDeep: Fail(QStringLiteral("the key path is nested too deeply"));
    case kn_EmptyName: Fail(QStringLiteral("the key path has an empty name"));
    case kn_NameTooLong: Fail(QStringLiteral("a key name is longer than %1 characters").arg(MaxKeyNameLen));
  }
  key.Root = parsed.Root;
  key.Path = parsed.Path;
  if (key.Delete && key.Path.isEmpty()) Fail(QStringLiteral("a root key cannot be deleted"));
  return key;
}

TRegFileValue TRegFileParser::ParseValue(QString line)
{
  TRegFileValue value;
  qsizetype pos = 0;
  if (line.startsWith(QLatin1Char('@'))) {
    pos = 1;
  } else {
    value.Name = ParseQuoted(line, pos);
    if (value.Name.isEmpty()) Fail(QStringLiteral("an empty value name (the default value is written @)"));
    if (value.Name.size() > MaxValueNameLen) Fail(QStringLiteral("a value name is longer than %1 characters").arg(MaxValueNameLen));
  }
  while (pos < line.size() && line[pos].isSpace()) ++pos;
  if (pos >= line.size() || line[pos] != QLatin1Char('=')) Fail(QStringLiteral("\"=\" expected after the value name"));
  ++pos;
  while (pos < line.size() && line[pos].isSpace()) ++pos;
  QString data = line.mid(pos);

  if (data == QLatin1String("-")) {
    value.Delete = true;
  } else if (data.startsWith(QLatin1Char('"'))) {
    qsizetype end = 0;
    const QString text = ParseQuoted(data, end);
    if (!data.mid(end).trimmed().isEmpty()) Fail(QStringLiteral("unexpected text after the closing quote"));
    value.Type = REG_SZ;
    value.Data = StringToRegData(text);
  } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
    uint32_t v = 0;
    if (!ParseHexNumber(data.mid(6).trimmed(), 8, v)) Fail(QStringLiteral("dword: needs one to eight hexadecimal digits"));
    value.Type = REG_DWORD;
    for (int i = 0; i < 4; ++i) value.Data += static_cast<char>(v >> (8 * i) & 0xFF);
  } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
    // The bytes may go on over lines that end in a backslash.
    while (data.endsWith(QLatin1Char('\\'))) {
      data.chop(1);
      if (FLine + 1 >= FLines.size()) Fail(QStringLiteral("the file ends inside a continued value"));
      data += FLines[++FLine].trimmed();
    }
    const qsizetype colon = data.indexOf(QLatin1Char(':'));
    if (colon < 0) Fail(QStringLiteral("\":\" expected after hex"));
    const QString kind = data.left(colon).trimmed();
    if (kind.compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
      value.Type = REG_BINARY;
    } else if (kind.size() > 5 && kind.startsWith(QLatin1String("hex("), Qt::CaseInsensitive) && kind.endsWith(QLatin1Char(')'))) {
      if (!ParseHexNumber(kind.mid(4, kind.size() - 5), 8, value.Type)) Fail(QStringLiteral("bad type number in hex(N)"));
    } else {
      Fail(QStringLiteral("unrecognised value data"));
    }
    value.Data = ParseHexBytes(data.mid(colon + 1));
  } else {
    Fail(QStringLiteral("unrecognised value data"));
  }
  return value;
}

// Reads a quoted text starting at line[pos]; pos ends just past the closing quote. Inside,
// a backslash escapes a backslash or a quote.
QString TRegFileParser::ParseQuoted(const QString& line, qsizetype& pos)
{
  if (pos >= line.size() || line[pos] != QLatin1Char('"')) Fail(QStringLiteral("a quote expected"));
  QString text;
  for (++pos; pos < line.size(); ++pos) {
    const QChar c = line[pos];
    if (c == QLatin1Char('"')) {
      ++pos;
      return text;
    }
    if (c == QLatin1Char('\\')) {
      if (++pos >= line.size() || (line[pos] != QLatin1Char('\\') && line[pos] != QLatin1Char('"')))
        Fail(QStringLiteral("a backslash in quotes must be followed by \\ or \""));
    }
    text += line[pos];
  }
  Fail(QStringLiteral("the closing quote is missing"));
}

QByteArray TRegFileParser::ParseHexBytes(const QString& text)
{
  QByteArray bytes;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return bytes;
  const QStringList items = trimmed.split(QLatin1Char(','));
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QString item = items[i].trimmed();
    if (item.isEmpty() && i == items.size() - 1 && i > 0) break;  // a trailing comma
    uint32_t b = 0;
    if (!ParseHexNumber(item, 2, b)) Fail(QStringLiteral("bad byte \"%1\" (two hexadecimal digits expected)").arg(item.left(16)));
    bytes += static_cast<char>(b);
  }
  return bytes;
}

bool TRegFileParser::ParseHexNumber(const QString& text, int maxDigits, uint32_t& value)
{
  if (text.isEmpty() || text.size() > maxDigits) return false;
  value = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    uint32_t digit = 0;
    if (u >= u'0' && u <= u'9')
      digit = u - u'0';
    else if (u >= u'a' && u <= u'f')
      digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
      digit = u - u'A' + 10;
    else
      return false;
    value = value << 4 | digit;
  }
  return true;
}

}  // namespace

QString RegFileKeyName(HKEY root, const QString& path)
{
  const QString rootName = RootKeyFullName(root);
  return path.isEmpty() ? rootName : rootName + QLatin1Char('\\') + path;
}

bool ParseRegFile(const QByteArray& bytes, TRegFileContent& content, TRegFileError& error)
{
  QString text;
  if (!DecodeText(bytes, text)) {
    error = {0, QStringLiteral("not a text file (UTF-16LE with a byte-order mark, or UTF-8, expected)")};
    return false;
  }
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  try {
    content = TRegFileParser(text.split(QLatin1Char('\n'))).Parse();
    return true;
  } catch (const TRegFileError& e) {
    error = e;
    content.clear();
    return false;
  }
}

QString RegFileUnwritable(const TRegFileContent& content)
{
  // Shown in a message, the offending characters are spelled out so the name stays on one line.
  const auto visible = [](QString name) {
    return name.replace(QLatin1Char('\r'), QStringLiteral("<CR>")).replace(QLatin1Char('\n'), QStringLiteral("<LF>")).replace(QChar(0), QStringLiteral("<NUL>"));
  };
  const auto unwritable = [](const QString& name) {
    return name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) || name.contains(QChar(0));
  };
  for (const TRegFileKey& key : content) {
    const QString keyName = RegFileKeyName(key.Root, key.Path);
    if (unwritable(key.Path))
      return QStringLiteral("the key name \"%1\" holds a line break or NUL, which an export file cannot carry").arg(visible(keyName));
    if (key.Path.count(QLatin1Char('\\')) + 1 > MaxKeyDepth)
      return QStringLiteral("the key \"%1\" is nested deeper than %2 levels").arg(visible(keyName).left(200)).arg(MaxKeyDepth);
    for (const TRegFileValue& value : key.Values)
      if (unwritable(value.Name))
        return QStringLiteral("the value name \"%1\" in \"%2\" holds a line break or NUL, which an export file cannot carry")
          .arg(visible(value.Name), visible(keyName));
  }
  return {};
}

QString FormatRegFile(const TRegFileContent& content)
{
  QString out = Header + QStringLiteral("\r\n\r\n");
  for (const TRegFileKey& key : content) {
    out += QLatin1Char('[') + (key.Delete ? QStringLiteral("-") : QString()) + RegFileKeyName(key.Root, key.Path) + QStringLiteral("]\r\n");
    if (!key.Delete)
      for (const TRegFileValue& value : key.Values) AppendValue(out, value);
    out += QStringLiteral("\r\n");
  }
  return out;
}

QByteArray EncodeRegFile(const QString& text)
{
  return QByteArray("\xFF\xFE", 2) + ToUtf16Le(text);
}
