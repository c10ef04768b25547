/*
 * Converts between the text of a registry export and a list of keys with their values. For
 * reading, TRegFileLines checks the encoding and decodes line by line, and TRegFileParser turns
 * the lines into keys and values that go to a TRegFileSink as soon as each is complete. Both share
 * one reading position, because a hex value pulls in its own continuation lines. Errors are thrown
 * as TRegFileError and become a false result in ParseRegFile. For writing, RegFileUnwritable
 * checks the names, FormatRegFile builds the text and EncodeRegFile makes the bytes.
 */
#include "RegFile.h"

#include "RegData.h"
#include "RegLocation.h"
#include "RegNames.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");
// Counted without the backslash of a continued line. Two blanks and 24 bytes at three characters
// each make 74; another "xx," would make 77 and moves to the next line, while a final "xx" makes
// exactly 76 and stays.
constexpr int HexLineWidth = 76;

// Undone by ParseQuoted: a\b"c becomes a\\b\"c.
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
  // At least one whole code unit must be there, or back() would read an empty text. A REG_SZ with
  // no data at all therefore ends up as hex(1): with nothing after it.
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
    // A line breaks only after a comma, so one that has just begun takes at least one byte, even
    // when a long value name has already pushed the prefix past the width.
    if (line.size() + piece.size() > HexLineWidth && line.endsWith(QLatin1Char(','))) {
      out += line + QStringLiteral("\\\r\n");
      line = QStringLiteral("  ");
    }
    line += piece;
  }
  out += line + QStringLiteral("\r\n");
}

// The quoted and dword forms cannot hold odd data, so a REG_SZ that QuotedFormFits refuses, or a
// REG_DWORD that is not four bytes long, falls through to hex(N):, which carries any type with any
// bytes.
void AppendValue(QString& out, const TRegFileValue& value)
{
  const QString name = value.Name.isEmpty() ? QStringLiteral("@")
                                            : QLatin1Char('"') + Escape(value.Name) + QLatin1Char('"');
  if (value.Delete) {
    out += name + QStringLiteral("=-\r\n");
    return;
  }
  QString text;
  if (value.Type == REG_SZ && QuotedFormFits(value.Data, text)) {
    out += name + QStringLiteral("=\"") + Escape(text) + QStringLiteral("\"\r\n");
  } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
    uint32_t v = 0;
    // The data is little-endian, so the loop starts at the last byte: 78 56 34 12 gives
    // 0x12345678.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(value.Data[i]);
    out += name + QStringLiteral("=dword:%1\r\n").arg(v, 8, 16, QLatin1Char('0'));
  } else if (value.Type == REG_BINARY) {
    AppendHex(out, name + QStringLiteral("=hex:"), value.Data);
  } else {
    // arg() fills in the literal before the name is joined on, so a value name that itself holds
    // "%1" is left alone. The type is unpadded hexadecimal: type 16 gives hex(10):.
    AppendHex(out, name + QStringLiteral("=hex(%1):").arg(value.Type, 0, 16), value.Data);
  }
}

// The file's lines, each decoded only when it is read, so that the whole text never sits in
// memory a second time. Lines end at CR LF, a lone CR or a lone LF; after the last break comes
// one more (possibly empty) line.
class TRegFileLines {
public:
  // Holds a view, so the bytes must outlive this object. The initialiser of FBytes reads FUtf16,
  // which therefore has to stay declared before it.
  explicit TRegFileLines(const QByteArray& bytes)
      : FUtf16(bytes.startsWith("\xFF\xFE")),
        FBytes(QByteArrayView(bytes).sliced(FUtf16                             ? 2
                                            : bytes.startsWith("\xEF\xBB\xBF") ? 3
                                                                               : 0))
  {
  }

  // UTF-16LE with a byte-order mark, or UTF-8, and no NUL anywhere.
  bool IsText() const
  {
    if (FUtf16) {
      if (FBytes.size() % 2 != 0) return false;
      for (qsizetype i = 0; i < FBytes.size(); i += 2)
        if (FBytes[i] == 0 && FBytes[i + 1] == 0) return false;
      return true;
    }
    if (FBytes.contains('\0')) return false;
    // In pieces that end before a character's lead byte, so that no character is split.
    constexpr qsizetype Chunk = 1 << 20;
    for (qsizetype start = 0; start < FBytes.size();) {
      // If the byte at end is a continuation byte, end moves back to the lead byte, which then
      // opens the next piece. The limit of start + 1 keeps each piece at least one byte long, so
      // the loop advances even through a run of stray continuation bytes.
      qsizetype end = std::min(start + Chunk, FBytes.size());
      while (end < FBytes.size() && end > start + 1 && (static_cast<uint8_t>(FBytes[end]) & 0xC0) == 0x80) --end;
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString piece = decoder(FBytes.sliced(start, end - start));
      if (decoder.hasError()) return false;
      start = end;
    }
    return true;
  }

  // The next line; false after the last one. Number is its index, counting from 0.
  bool Next(QString& line)
  {
    if (FDone) return false;
    ++FNumber;
    const qsizetype unit = FUtf16 ? 2 : 1;
    for (qsizetype i = FPos; i + unit <= FBytes.size(); i += unit) {
      // In UTF-16 both bytes must match: U+010D also has the low byte 0D but is no line break. In
      // UTF-8 one byte is enough, as the bytes of multi-byte characters are all 0x80 or above.
      const bool cr = FBytes[i] == '\r' && (unit == 1 || FBytes[i + 1] == 0);
      const bool lf = FBytes[i] == '\n' && (unit == 1 || FBytes[i + 1] == 0);
      if (!cr && !lf) continue;
      line = Decode(FBytes.sliced(FPos, i - FPos));
      FPos = i + unit;
      // The LF of a CR LF pair goes with its CR; otherwise each such break would add an empty line
      // and shift the line numbers in error messages.
      if (cr && FPos + unit <= FBytes.size() && FBytes[FPos] == '\n' && (unit == 1 || FBytes[FPos + 1] == 0))
        FPos += unit;
      return true;
    }
    // FPos may already be at the end, which gives the empty last line: a CR LF b LF yields "a",
    // "b" and "", numbered 0 to 2.
    line = Decode(FBytes.sliced(FPos));
    FDone = true;
    return true;
  }
  qsizetype Number() const { return FNumber; }

private:
  QString Decode(QByteArrayView bytes) const { return FUtf16 ? FromUtf16Le(bytes) : QString::fromUtf8(bytes); }

  bool FUtf16;
  QByteArrayView FBytes;
  qsizetype FPos = 0;
  qsizetype FNumber = -1;
  bool FDone = false;
};

// A parse in progress over the file's lines; each step throws TRegFileError.
class TRegFileParser {
public:
  explicit TRegFileParser(TRegFileLines& lines) : FLines(lines) {}
  void Parse(TRegFileSink& sink);

private:
  // Names the line read last, counted from 1, which inside a continued value is the continuation
  // line at fault. The switch in ParseSection and the end of ParseQuoted rely on this never
  // returning.
  [[noreturn]] void Fail(const QString& message) const
  {
    throw TRegFileError{static_cast<int>(FLines.Number() + 1), message};
  }
  TRegFileKey ParseSection(const QString& line);
  TRegFileValue ParseValue(QString line);
  QString ParseQuoted(const QString& line, qsizetype& pos);
  static bool ParseHexNumber(QStringView text, int maxDigits, uint32_t& value);

  // Comma-separated bytes of one or two hexadecimal digits, blanks around them allowed, and one
  // trailing comma, fed a line at a time: only the unfinished last item is kept as text, as a
  // large value has millions of bytes.
  class THexBytes {
  public:
    explicit THexBytes(const TRegFileParser& parser);
    void Feed(QStringView text);
    QByteArray Finish();

  private:
    void Take(QStringView item);

    const TRegFileParser& FParser;
    QString FPending;
    QByteArray FBytes;
  };

  TRegFileLines& FLines;
};

// The sink is called while reading goes on, so when a later line fails, the keys and values before
// it have already been delivered.
void TRegFileParser::Parse(TRegFileSink& sink)
{
  QString first;
  bool more = false;
  while ((more = FLines.Next(first)) && first.trimmed().isEmpty()) {
  }
  if (!more || first.trimmed() != Header) {
    const QString message = QStringLiteral("not a registry export file (the first line must be \"%1\")").arg(Header);
    throw TRegFileError{more ? static_cast<int>(FLines.Number() + 1) : 1, message};
  }
  bool inSection = false, deleting = false;
  for (QString raw; FLines.Next(raw);) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      const TRegFileKey key = ParseSection(line);
      inSection = true;
      deleting = key.Delete;
      sink.Section(key);
    } else if (line.startsWith(QLatin1Char('"')) || line.startsWith(QLatin1Char('@'))) {
      if (!inSection) Fail(QStringLiteral("a value line before the first key"));
      const TRegFileValue value = ParseValue(line);
      // Lines under a deleted key are still parsed, so a mistake in them is reported, but their
      // values are dropped.
      if (!deleting) sink.Value(value);
    } else {
      Fail(QStringLiteral("unexpected text"));
    }
  }
}

// Collects what the parser hands over.
class TContentSink : public TRegFileSink {
public:
  explicit TContentSink(TRegFileContent& content) : FContent(content) {}
  void Section(const TRegFileKey& key) override { FContent.push_back(key); }
  // back() needs a key in the list; Parse ensures one by refusing value lines before the first
  // section.
  void Value(const TRegFileValue& value) override { FContent.back().Values.push_back(value); }

private:
  TRegFileContent& FContent;
};

TRegFileKey TRegFileParser::ParseSection(const QString& line)
{
  if (!line.endsWith(QLatin1Char(']'))) Fail(QStringLiteral("a key line must end with \"]\""));
  TRegFileKey key;
  key.Line = static_cast<int>(FLines.Number() + 1);
  // Only the outer brackets are cut, so a "]" inside a name survives. [-HKEY_CURRENT_USER\Foo]
  // leaves a leading minus, which marks the deletion.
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
    if (value.Name.size() > MaxValueNameLen)
      Fail(QStringLiteral("a value name is longer than %1 characters").arg(MaxValueNameLen));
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
    if (!ParseHexNumber(data.mid(6).trimmed(), 8, v))
      Fail(QStringLiteral("dword: needs one to eight hexadecimal digits"));
    value.Type = REG_DWORD;
    value.Data = DwordToRegData(v);
  } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
    // The bytes may go on over lines that end in a backslash; the lines are joined as if the
    // backslash and the line break were not there, and each is taken as it is read.
    bool continued = false;
    const auto takeContinuation = [&](QString& text) {
      continued = text.endsWith(QLatin1Char('\\'));
      if (continued) text.chop(1);
    };
    const auto nextLine = [&] {
      QString next;
      if (!FLines.Next(next)) Fail(QStringLiteral("the file ends inside a continued value"));
      // Trimming drops the indent and any blanks after the backslash, which would hide it from
      // takeContinuation. These lines bypass the loop in Parse: an empty one ends the value, and
      // one that starts with a semicolon is read as bytes.
      next = next.trimmed();
      takeContinuation(next);
      return next;
    };
    // A line may break even before the colon, so lines are joined until it turns up. The ones
    // after that go to THexBytes singly and are not gathered in data.
    takeContinuation(data);
    while (continued && !data.contains(QLatin1Char(':'))) data += nextLine();
    const qsizetype colon = data.indexOf(QLatin1Char(':'));
    if (colon < 0) Fail(QStringLiteral("\":\" expected after hex"));
    const QString kind = data.left(colon).trimmed();
    if (kind.compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
      value.Type = REG_BINARY;
    } else if (kind.size() > 5 && kind.startsWith(QLatin1String("hex("), Qt::CaseInsensitive) &&
               kind.endsWith(QLatin1Char(')'))) {
      // hex(7) has six characters, so mid(4, 1) picks the 7; the size check above has already kept
      // out hex() with no number.
      if (!ParseHexNumber(kind.mid(4, kind.size() - 5), 8, value.Type))
        Fail(QStringLiteral("bad type number in hex(N)"));
    } else {
      Fail(QStringLiteral("unrecognised value data"));
    }
    THexBytes bytes(*this);
    bytes.Feed(QStringView(data).sliced(colon + 1));
    while (continued) bytes.Feed(nextLine());
    value.Data = bytes.Finish();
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
      // Steps onto the escaped character, which is then added below without being tested as a
      // closing quote.
      if (++pos >= line.size() || (line[pos] != QLatin1Char('\\') && line[pos] != QLatin1Char('"')))
        Fail(QStringLiteral("a backslash in quotes must be followed by \\ or \""));
    }
    text += line[pos];
  }
  Fail(QStringLiteral("the closing quote is missing"));
}

TRegFileParser::THexBytes::THexBytes(const TRegFileParser& parser) : FParser(parser) {}

// An item may be split between two calls. Feed("01,0") takes 01 and keeps "0"; Feed("2,03")
// completes it to 02 and keeps "03", which Finish takes. An empty item before a comma, as in
// 01,,02, reaches Take and fails.
void TRegFileParser::THexBytes::Feed(QStringView text)
{
  FPending += text;
  qsizetype start = 0;
  for (qsizetype comma; (comma = FPending.indexOf(QLatin1Char(','), start)) >= 0; start = comma + 1)
    Take(QStringView(FPending).sliced(start, comma - start).trimmed());
  FPending.remove(0, start);
  // What is left is at most one item: more than a few characters of it can only be wrong.
  if (QStringView(FPending).trimmed().size() > 2) Take(QStringView(FPending).trimmed());
}

QByteArray TRegFileParser::THexBytes::Finish()
{
  // An empty last item is no bytes at all, or after at least one byte a trailing comma.
  if (const QStringView last = QStringView(FPending).trimmed(); !last.isEmpty()) Take(last);
  return FBytes;
}

void TRegFileParser::THexBytes::Take(QStringView item)
{
  uint32_t b = 0;
  if (!ParseHexNumber(item, 2, b))
    FParser.Fail(QStringLiteral("bad byte \"%1\" (two hexadecimal digits expected)").arg(item.left(16)));
  FBytes += static_cast<char>(b);
}

// Accepts plain ASCII digits only, with no sign, blank or 0x. The result counts only on true, as a
// bad character leaves value half built. Callers allow at most 8 digits, which fit 32 bits: 1F
// gives 1, then 1 << 4 | 15 = 31.
bool TRegFileParser::ParseHexNumber(QStringView text, int maxDigits, uint32_t& value)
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
  content.clear();
  TContentSink sink(content);
  if (ParseRegFile(bytes, sink, error)) return true;
  // All or nothing: keys collected before the error are discarded.
  content.clear();
  return false;
}

bool ParseRegFile(const QByteArray& bytes, TRegFileSink& sink, TRegFileError& error)
{
  TRegFileLines lines(bytes);
  if (!lines.IsText()) {
    error = {0, QStringLiteral("not a text file (UTF-16LE with a byte-order mark, or UTF-8, expected)")};
    return false;
  }
  try {
    TRegFileParser(lines).Parse(sink);
    return true;
  } catch (const TRegFileError& e) {
    error = e;
    return false;
  }
}

// Returns a message for the first problem found, or an empty text when there is none.
// FormatRegFile does not check names itself, and a line break in one would split its line, so call
// this first.
QString RegFileUnwritable(const TRegFileContent& content)
{
  // Shown in a message, the offending characters are spelled out so the name stays on one line.
  const auto visible = [](QString name) {
    return name.replace(QLatin1Char('\r'), QStringLiteral("<CR>"))
        .replace(QLatin1Char('\n'), QStringLiteral("<LF>"))
        .replace(QChar(0), QStringLiteral("<NUL>"));
  };
  const auto unwritable = [](const QString& name) {
    return name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) || name.contains(QChar(0));
  };
  for (const TRegFileKey& key : content) {
    const QString keyName = RegFileKeyName(key.Root, key.Path);
    if (unwritable(key.Path))
      return QStringLiteral("the key name \"%1\" holds a line break or NUL, which an export file cannot carry")
          .arg(visible(keyName));
    // A path has one level more than it has separators: a\b\c has two backslashes and three
    // levels.
    if (key.Path.count(QLatin1Char('\\')) + 1 > MaxKeyDepth)
      return QStringLiteral("the key \"%1\" is nested deeper than %2 levels")
          .arg(visible(keyName).left(200))
          .arg(MaxKeyDepth);
    for (const TRegFileValue& value : key.Values)
      if (unwritable(value.Name))
        return QStringLiteral(
                   "the value name \"%1\" in \"%2\" holds a line break or NUL, which an export file cannot carry")
            .arg(visible(value.Name), visible(keyName));
  }
  return {};
}

QString FormatRegFile(const TRegFileContent& content)
{
  QString out = Header + QStringLiteral("\r\n\r\n");
  for (const TRegFileKey& key : content) {
    // The path is not escaped, since ParseSection reads it as it stands. A deleted key gets its
    // section line only, as the parser would drop its values anyway.
    out += QLatin1Char('[') + (key.Delete ? QStringLiteral("-") : QString()) + RegFileKeyName(key.Root, key.Path) +
           QStringLiteral("]\r\n");
    if (!key.Delete)
      for (const TRegFileValue& value : key.Values) AppendValue(out, value);
    out += QStringLiteral("\r\n");
  }
  return out;
}

QByteArray EncodeRegFile(const QString& text)
{
  // The leading mark is what makes TRegFileLines read the bytes back as UTF-16LE.
  return QByteArray("\xFF\xFE", 2) + ToUtf16Le(text);
}
