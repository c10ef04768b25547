#include "HistoryExport.h"

#include "RecordCsv.h"

#include <QIODevice>

namespace {

// A round-trip time stored in µs as the record file's ms: whole ms as an integer, as the recorder
// writes them, a finer one with its three decimals.
QString RttText(int32_t rttUs)
{
  if (rttUs % 1000 == 0) return QString::number(rttUs / 1000);
  return QString::number(rttUs / 1000.0, 'f', 3);
}

}  // namespace

QByteArray RecordLine(const QString& host, const THistorySample& sample)
{
  const QString line = IsoUtcTextFromMs(sample.SentMs) + u',' + CsvField(host) + u',' +
                       QString::number(sample.Request) +
                       (sample.Lost() ? QStringLiteral(",timeout,") : QStringLiteral(",reply,") + RttText(sample.Rtt)) +
                       u'\n';
  return line.toUtf8();
}

bool ExportCsv(const THistoryRange& range, QIODevice& out)
{
  QByteArray buffer = QByteArray(RecordHeader) + '\n';
  for (const THistorySample& sample : range.Samples) {
    buffer += RecordLine(range.Host, sample);
    if (buffer.size() >= 1 << 16) {
      if (out.write(buffer) != buffer.size()) return false;
      buffer.clear();
    }
  }
  return out.write(buffer) == buffer.size();
}
