/*
 * Writes the metrics page as text and picks its format from a scraper's Accept header.
 * FormatForAccept weighs the two formats, and RenderMetrics then builds a page in the chosen one:
 * each family's header lines first, then its samples for the hosts, all appended to one buffer.
 * The order of the calls is therefore the order of the page, and a family's samples must follow
 * its header before the next family starts.
 */
#include "MetricsText.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>

QByteArray NumberText(double value)
{
  // NaN and the infinities are handled first because to_chars would write them as "nan" and "inf".
  // Without a precision it gives the shortest form that reads back the same, at most 24 characters
  // for a double, so the buffer is large enough.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

void TExpositionPage::Family(const char* name, const char* type, const char* help)
{
  QByteArray family = name;
  // In OpenMetrics "elant_requests_total" is announced as "elant_requests", while its samples keep
  // the full name.
  if (FFormat == ef_OpenMetrics && qstrcmp(type, "counter") == 0 && family.endsWith("_total")) family.chop(6);
  FText += "# HELP " + family + ' ' + help + '\n';
  FText += "# TYPE " + family + ' ' + type + '\n';
}

namespace {

// A bucket bound as client libraries write it, with a fraction: "0.001", "1.0".
QByteArray BoundText(double bound)
{
  QByteArray text = NumberText(bound);
  // NumberText gives "1" for 1.0, which becomes "1.0" here; "0.001" and "1e-05" stay as they are.
  if (!text.contains('.') && !text.contains('e')) text += ".0";
  return text;
}

class TPage : public TExpositionPage {
public:
  using TExpositionPage::TExpositionPage;

  // extraLabels is pasted in as it stands, so it must be empty or start with a comma, with its
  // values already escaped, as in ,le="0.001".
  void Sample(const char* name, const THostSample& host, const QByteArray& extraLabels, const QByteArray& value)
  {
    FText += name;
    FText += "{host=\"" + EscapeLabelValue(host.Host).toUtf8() + "\",address=\"" +
             EscapeLabelValue(host.Address).toUtf8() + '"' + extraLabels + "} " + value + '\n';
  }

  QByteArray Finish()
  {
    // The end mark must be the last line, so nothing may be added to the page after this call.
    if (FFormat == ef_OpenMetrics) FText += "# EOF\n";
    return FText;
  }
};

}  // namespace

QByteArray ExpositionContentType(TExpositionFormat format)
{
  return format == ef_OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                  : "text/plain; version=0.0.4; charset=utf-8";
}

namespace {

// The weight an Accept header gives a media type ("type/subtype"): the q of the most specific
// range that matches it (exact, then "type/*", then "*/*"), 1 when that range has no q; -1 when
// no range matches. A q that is not a number in 0..1 makes its range count as absent.
double AcceptWeight(const QByteArray& accept, const QByteArray& type)
{
  const QByteArray group = type.left(type.indexOf('/')) + "/*";
  int bestRank = 0;
  double weight = -1;
  for (const QByteArray& range : accept.toLower().split(',')) {
    const QList<QByteArray> parts = range.split(';');
    const QByteArray name = parts.first().trimmed();
    const int rank = name == type ? 3 : name == group ? 2 : name == "*/*" ? 1 : 0;
    if (rank == 0 || rank < bestRank) continue;
    double q = 1;
    bool valid = true;
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const QByteArray parameter = parts[i].trimmed();
      if (!parameter.startsWith("q=")) continue;
      q = parameter.mid(2).toDouble(&valid);
      valid = valid && q >= 0 && q <= 1;
    }
    if (!valid) continue;
    // Of two ranges alike (one type named twice, with other parameters), the higher weight counts.
    weight = rank > bestRank ? q : std::max(weight, q);
    bestRank = rank;
  }
  return weight;
}

}  // namespace

TExpositionFormat FormatForAccept(const QByteArray& accept)
{
  // OpenMetrics only when it is named and acceptable (q above 0), and weighs at least as much as
  // the Prometheus text; everything else gets the Prometheus text, the format every scraper reads.
  const QByteArray lower = accept.toLower();
  if (!lower.contains("application/openmetrics-text")) return ef_Prometheus;
  const double openMetrics = AcceptWeight(lower, "application/openmetrics-text");
  const double text = AcceptWeight(lower, "text/plain");
  return openMetrics > 0 && openMetrics >= text ? ef_OpenMetrics : ef_Prometheus;
}

QString EscapeLabelValue(const QString& value)
{
  QString escaped;
  escaped.reserve(value.size());
  // One pass over the characters, so a backslash added for a quote or line feed is not itself
  // escaped again.
  for (const QChar c : value) {
    if (c == u'\\')
      escaped += QLatin1String("\\\\");
    else if (c == u'"')
      escaped += QLatin1String("\\\"");
    else if (c == u'\n')
      escaped += QLatin1String("\\n");
    else
      escaped += c;
  }
  return escaped;
}

QByteArray RenderMetrics(const std::vector<THostSample>& hosts, TExpositionFormat format)
{
  TPage page(format);
  // Writes one counter family, with field choosing which counter of each host is read. With no
  // hosts the header lines still appear.
  const auto counter = [&](const char* name, const char* help, uint64_t THostCounters::*field) {
    page.Family(name, "counter", help);
    for (const THostSample& host : hosts) page.Sample(name, host, {}, QByteArray::number(host.Counters.*field));
  };
  counter("elant_requests_total", "Echo requests sent.", &THostCounters::Requests);
  counter("elant_replies_total", "Echo replies received.", &THostCounters::Replies);
  counter("elant_lost_total", "Echo requests that ended without a reply.", &THostCounters::Lost);

  page.Family("elant_rtt_seconds", "histogram", "Round-trip times of the echo replies.");
  for (const THostSample& host : hosts) {
    const THostCounters& c = host.Counters;
    uint64_t cumulative = 0;
    for (size_t i = 0; i < c.Buckets.size(); ++i) {
      // Buckets hold their own counts, while the format wants each to include the smaller ones: 2,
      // 3, 1 are written as 2, 5, 6.
      cumulative += c.Buckets[i];
      // A bucket past the last bound has no upper limit and is labelled "+Inf".
      const QByteArray bound = i < c.BucketBounds.size() ? BoundText(c.BucketBounds[i]) : QByteArray("+Inf");
      page.Sample("elant_rtt_seconds_bucket", host, ",le=\"" + bound + '"', QByteArray::number(cumulative));
    }
    page.Sample("elant_rtt_seconds_sum", host, {}, NumberText(c.RttSumSeconds));
    // The format wants this to equal the "+Inf" bucket, so Replies and the buckets must be raised
    // together.
    page.Sample("elant_rtt_seconds_count", host, {}, QByteArray::number(c.Replies));
  }

  page.Family("elant_last_rtt_seconds", "gauge", "Round-trip time of the latest echo reply.");
  // A negative value stands for no round-trip time, and such a host gets no sample in this family.
  for (const THostSample& host : hosts)
    if (host.Counters.LastRttSeconds >= 0)
      page.Sample("elant_last_rtt_seconds", host, {}, NumberText(host.Counters.LastRttSeconds));

  page.Family("elant_jitter_seconds", "gauge", "Interarrival jitter of the echo replies, estimated as RTP does.");
  for (const THostSample& host : hosts) page.Sample("elant_jitter_seconds", host, {}, NumberText(host.JitterSeconds));

  page.Family("elant_up", "gauge", "0 while the host has not replied for the no-reply time, else 1.");
  for (const THostSample& host : hosts) page.Sample("elant_up", host, {}, host.Up ? "1" : "0");

  page.Family("elant_alert_active", "gauge", "1 while the alert rule is raised for the host, else 0.");
  for (const THostSample& host : hosts)
    for (const THostSample::TAlert& alert : host.Alerts)
      page.Sample("elant_alert_active", host, ",rule=\"" + EscapeLabelValue(alert.Rule).toUtf8() + '"',
                  alert.Active ? "1" : "0");
  return page.Finish();
}
