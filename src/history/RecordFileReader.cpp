/*
 * Turns the bytes of a record file into checked requests, one per call of Next. ReadRecord gathers
 * physical lines until the quotes balance, SplitFields cuts the record into FFields, and the small
 * parsers above turn the fields into numbers. The parsers report bad text by their return value;
 * the reader's methods turn that into a throw through Fail, so code after a check can rely on it.
 * ReadHeader has to run before the first Next, which would otherwise refuse the header as a
 * malformed request.
 */
#include "RecordFileReader.h"

#include "HistoryImport.h"
#include "HistoryWriter.h"
#include "RecordCsv.h"

#include <QDate>
#include <QIODevice>
#include <QStringDecoder>

namespace {

// The digits at text[at..at+width) as a number; -1 when one is not a digit.
int64_t Digits(const QByteArray& text, qsizetype at, qsizetype width)
{
  // The range is not checked here: callers test the text's size first. With at most 10 digits
  // asked for, the value stays far below the int64_t limit.
  int64_t value = 0;
  for (qsizetype i = at; i < at + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool ParseSent(const QByteArray& text, int64_t& ms)
{
  // Exactly as the recorder writes it: 2026-12-15T08:33:24.123Z.
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != '.' || text[23] != 'Z')
    return false;
  const int64_t year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int64_t hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  const int64_t milli = Digits(text, 20, 3);
  // A -1 from Digits fails here too. Hour 24 and second 60 are refused, while month and day
  // ranges, leap years included, are left to QDate.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || milli < 0 ||
      !QDate::isValid(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
    return false;
  // The Julian day of 1970-01-01, so days counts from the Unix epoch: 1970-01-02T00:00:01.500Z
  // gives 1 day and 86401500 ms.
  constexpr int64_t UnixEpochJulianDay = 2440588;
  const int64_t days = QDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)).toJulianDay() -
                       UnixEpochJulianDay;
  ms = ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + milli;
  return true;
}

// A request number: 1 to 10 digits, at most 2^32 - 1.
bool ParseRequest(const QByteArray& text, uint32_t& request)
{
  if (text.isEmpty() || text.size() > 10) return false;
  const int64_t value = Digits(text, 0, text.size());
  // Ten digits reach 9999999999, which int64_t holds, so a number too large is seen here before
  // the cast could wrap it.
  if (value < 0 || value > UINT32_MAX) return false;
  request = static_cast<uint32_t>(value);
  return true;
}

// Whole ms, or ms with up to three decimals (an export of µs times), as µs; -1 when the text is
// not a time.
int64_t ParseRttUs(const QByteArray& text)
{
  const qsizetype point = text.indexOf('.');
  const qsizetype whole = point < 0 ? text.size() : point;
  const qsizetype decimals = point < 0 ? 0 : text.size() - point - 1;
  // A point needs digits on both sides: "12." and ".5" are refused.
  if (whole < 1 || whole > 10 || (point >= 0 && (decimals < 1 || decimals > 3))) return -1;
  const int64_t ms = Digits(text, 0, whole);
  const int64_t fraction = decimals > 0 ? Digits(text, point + 1, decimals) : 0;
  if (ms < 0 || fraction < 0) return -1;
  // The decimals are scaled by their count: "12.5" gives 12000 + 5 * 100 = 12500, "12.05" gives
  // 12000 + 5 * 10 = 12050.
  return ms * 1000 + fraction * (decimals == 1 ? 100 : decimals == 2 ? 10 : 1);
}

bool IsUtf8(const QByteArray& bytes)
{
  // Stateless makes a sequence cut short at the end an error instead of keeping it for a next
  // call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens in this conversion to QString; hasError tells nothing before it.
  const QString text = decoder(bytes);
  return !decoder.hasError();
}

}  // namespace

void TRecordFileReader::Fail(const QString& reason) const
{
  throw EHistoryImportError{QStringLiteral("%1, line %2: %3.").arg(FFileName).arg(FLine).arg(reason)};
}

bool TRecordFileReader::ReadRecord(QByteArray& record)
{
  record.clear();
  FLine = FNextLine;
  bool quoted = false;
  for (;;) {
    // A line longer than a record can be is not read whole.
    if (record.size() > MaxRecordBytes) Fail(QStringLiteral("the line is longer than %1 bytes").arg(MaxRecordBytes));
    // The record holds at most MaxRecordBytes here, so the limit is at least 2; a limit of 0 would
    // mean none to readLine.
    const QByteArray part = FIn.readLine(MaxRecordBytes + 2 - record.size());
    if (part.isEmpty()) {
      if (quoted) Fail(QStringLiteral("a quoted field is not closed"));
      return !record.isEmpty();
    }
    record += part;
    if (!part.endsWith('\n') && !FIn.atEnd())
      Fail(QStringLiteral("the line is longer than %1 bytes").arg(MaxRecordBytes));
    // A doubled quote flips the state twice and so leaves it as it was; the state carries over to
    // the next physical line.
    for (const char c : part)
      if (c == '"') quoted = !quoted;
    // FLine stays at the record's first line while this counts on through a quoted field's line
    // ends.
    if (part.endsWith('\n')) ++FNextLine;
    // A line end inside quotes belongs to the field: the record goes on.
    if (!quoted || !part.endsWith('\n')) break;
  }
  // The line end still counts: with CR LF, at most 8190 bytes are left for the text.
  if (record.size() > MaxRecordBytes) Fail(QStringLiteral("the line is longer than %1 bytes").arg(MaxRecordBytes));
  if (quoted) Fail(QStringLiteral("a quoted field is not closed"));
  if (record.endsWith('\n')) record.chop(1);
  if (record.endsWith('\r')) record.chop(1);
  return true;
}

void TRecordFileReader::SplitFields(const QByteArray& record)
{
  FFieldCount = 0;
  qsizetype pos = 0;
  for (;;) {
    QByteArray field;
    if (pos < record.size() && record[pos] == '"') {
      // Quoted: up to the closing quote, a doubled quote standing for one.
      for (++pos;; ++pos) {
        if (pos >= record.size()) Fail(QStringLiteral("a quoted field is not closed"));
        if (record[pos] == '"') {
          if (pos + 1 < record.size() && record[pos + 1] == '"') {
            field += '"';
            ++pos;
            continue;
          }
          ++pos;
          break;
        }
        field += record[pos];
      }
      if (pos < record.size() && record[pos] != ',') Fail(QStringLiteral("text after a closing quote"));
    } else {
      qsizetype end = record.indexOf(',', pos);
      if (end < 0) end = record.size();
      field = record.mid(pos, end - pos);
      if (field.contains('"')) Fail(QStringLiteral("a quote inside an unquoted field"));
      pos = end;
    }
    // Fields past the fifth are counted but not kept, so that Next can name the full number.
    if (FFieldCount < 5) FFields[FFieldCount] = field;
    ++FFieldCount;
    if (pos >= record.size()) return;
    // After a trailing comma pos equals the size and one more round adds an empty field. A
    // time-out's line, ending in "timeout,", gets its fifth field this way.
    ++pos;  // the comma
  }
}

void TRecordFileReader::ReadHeader()
{
  QByteArray record;
  // The comparison is byte for byte, so spaces or a byte order mark before the names are refused
  // as well.
  if (!ReadRecord(record) || record != RecordHeader) {
    FLine = 1;
    Fail(QStringLiteral("the header must be \"%1\"").arg(QLatin1String(RecordHeader)));
  }
}

bool TRecordFileReader::Next(TRecordLine& line)
{
  QByteArray record;
  if (!ReadRecord(record)) return false;
  // An empty last line (a file that ends in two line ends) is no request.
  if (record.isEmpty() && FIn.atEnd()) return false;
  // An empty line with more after it arrives here as a single empty field and fails the count
  // below.
  SplitFields(record);
  if (FFieldCount != 5) Fail(QStringLiteral("%1 fields instead of 5").arg(FFieldCount));
  if (!ParseSent(FFields[0], line.SentMs))
    Fail(
        QStringLiteral("\"%1\" is not a UTC time such as 2026-12-15T08:33:24.123Z").arg(QString::fromUtf8(FFields[0])));
  const QByteArray& host = FFields[1];
  if (host.isEmpty()) Fail(QStringLiteral("the host is empty"));
  if (host.size() > MaxImportHostBytes)
    Fail(QStringLiteral("the host is longer than %1 bytes").arg(MaxImportHostBytes));
  // NUL is valid UTF-8, so the check below would let it through.
  if (host.contains('\0')) Fail(QStringLiteral("the host holds a NUL character"));
  // Most lines name the host of the line before: its bytes were checked then.
  if (host != line.Host) {
    if (!IsUtf8(host)) Fail(QStringLiteral("the host is not UTF-8 text"));
    // Set only after the check, which the comparison above relies on: a caller that passes the
    // same line again must leave Host as it was.
    line.Host = host;
  }
  if (!ParseRequest(FFields[2], line.Request))
    Fail(QStringLiteral("\"%1\" is not a request number").arg(QString::fromUtf8(FFields[2])));
  if (FFields[3] == "reply") {
    const int64_t rttUs = ParseRttUs(FFields[4]);
    if (rttUs < 0) Fail(QStringLiteral("\"%1\" is not a round-trip time in ms").arg(QString::fromUtf8(FFields[4])));
    // The limit is in µs: "2147483.647" gives 2147483647 and just fits the int32_t.
    if (rttUs > INT32_MAX)
      Fail(QStringLiteral("%1 ms is longer than the longest round-trip time the history keeps (2147483.647 ms)")
               .arg(QString::fromUtf8(FFields[4])));
    line.Rtt = static_cast<int32_t>(rttUs);
  } else if (FFields[3] == "timeout") {
    if (!FFields[4].isEmpty()) Fail(QStringLiteral("a time-out has no round-trip time"));
    line.Rtt = LostTimedOut;
  } else {
    Fail(QStringLiteral("the status \"%1\" is neither reply nor timeout").arg(QString::fromUtf8(FFields[3])));
  }
  return true;
}
