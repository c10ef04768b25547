/*
 * Checks how host samples become a metrics page in the two exposition formats, how label values
 * are escaped and which format an Accept header selects. One shared sample, with awkward
 * characters in its names and times spread over the histogram's buckets, feeds both format tests.
 * Expected lines are compared as literal text, so a changed metric name, label order or number
 * format fails here.
 */
#include "service/MetricsText.h"

#include <gtest/gtest.h>

namespace {

THostSample Sample()
{
  THostSample sample;
  sample.Host = QStringLiteral("a\"b\\c\nd");
  sample.Address = QStringLiteral("127.0.0.1");
  sample.Counters.Requests = 7;
  sample.Counters.Lost = 2;
  // The times are milliseconds, and the first argument is the same time in microseconds. They add
  // up to 20006 ms, hence the sum of 20.006 expected below; the last one added, 20000 ms, gives
  // the last time of 20.
  for (const int32_t rtt : {0, 1, 2, 3, 20000}) sample.Counters.AddReply(int64_t{rtt} * 1000, rtt);
  sample.JitterSeconds = 0.0025;
  sample.Up = false;
  sample.Alerts.push_back({QStringLiteral("loss \"high\""), true});
  return sample;
}

TEST(MetricsTextTest, EscapesLabelValues)
{
  struct TCase {
    QString In;
    QString Out;
  };
  // The last case is a backslash followed by the letter n, not a newline: its backslash must be
  // doubled, or a reader would take the pair for an escaped newline.
  for (const TCase& c : {TCase{QStringLiteral("plain.host"), QStringLiteral("plain.host")},
                         TCase{QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
                         TCase{QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
                         TCase{QStringLiteral("line\nnext"), QStringLiteral("line\\nnext")},
                         TCase{QStringLiteral("\\n"), QStringLiteral("\\\\n")}})
    EXPECT_EQ(EscapeLabelValue(c.In), c.Out) << c.In.toStdString();
}

TEST(MetricsTextTest, PrometheusTextHasCountersHistogramAndGauges)
{
  const QByteArray text = RenderMetrics({Sample()}, ef_Prometheus);
  // The closing brace is left off so that a line can add its own label, such as le or rule, before
  // it. In this raw string \n is a backslash and an n, the escaped form of the newline in the
  // host.
  const QByteArray labels = R"({host="a\"b\\c\nd",address="127.0.0.1")";
  // The newlines on both sides make it match a whole line: a value of 7 is not found in 70.
  const auto has = [&](const QByteArray& line) {
    EXPECT_TRUE(text.contains('\n' + line + '\n')) << line.toStdString() << "\nin:\n" << text.toStdString();
  };
  has("# TYPE elant_requests_total counter");
  has("elant_requests_total" + labels + "} 7");
  has("elant_replies_total" + labels + "} 5");
  has("elant_lost_total" + labels + "} 2");
  has("# TYPE elant_rtt_seconds histogram");
  // Cumulative: 0 and 1 ms fall in le=0.001, 2 ms in 0.002, 3 ms in 0.005, 20 s only in +Inf.
  has("elant_rtt_seconds_bucket" + labels + ",le=\"0.001\"} 2");
  has("elant_rtt_seconds_bucket" + labels + ",le=\"0.002\"} 3");
  has("elant_rtt_seconds_bucket" + labels + ",le=\"0.005\"} 4");
  // The 20 s reply lies beyond this bound, so the count stays at 4; the +Inf bucket has all 5 and
  // must equal the histogram's count.
  has("elant_rtt_seconds_bucket" + labels + ",le=\"10.0\"} 4");
  has("elant_rtt_seconds_bucket" + labels + ",le=\"+Inf\"} 5");
  has("elant_rtt_seconds_sum" + labels + "} 20.006");
  has("elant_rtt_seconds_count" + labels + "} 5");
  has("elant_last_rtt_seconds" + labels + "} 20");
  has("elant_jitter_seconds" + labels + "} 0.0025");
  has("elant_up" + labels + "} 0");
  has("elant_alert_active" + labels + ",rule=\"loss \\\"high\\\"\"} 1");
  EXPECT_FALSE(text.contains("# EOF"));
  // The leading newline leaves out the comment lines. With a single host, these are the buckets of
  // one histogram, +Inf included.
  EXPECT_EQ(text.count("\nelant_rtt_seconds_bucket"), 14);
}

TEST(MetricsTextTest, OpenMetricsNamesCounterFamiliesWithoutTotalAndEnds)
{
  const QByteArray text = RenderMetrics({Sample()}, ef_OpenMetrics);
  // The family drops the _total suffix here, while its sample line keeps it; in the Prometheus
  // format both carry it.
  EXPECT_TRUE(text.contains("# TYPE elant_requests counter\n"));
  EXPECT_TRUE(text.contains("\nelant_requests_total{"));
  EXPECT_TRUE(text.endsWith("\n# EOF\n"));
  EXPECT_EQ(text.count("# EOF"), 1);
}

// Without a reply there is no last time to show, and a 0 would look like a measured one, so the
// line is absent. The histogram still appears with zero counts, an empty address stays as a label,
// and a new sample counts as up.
TEST(MetricsTextTest, NoReplyYetLeavesOutTheLastTime)
{
  THostSample sample;
  sample.Host = QStringLiteral("h");
  const QByteArray text = RenderMetrics({sample}, ef_Prometheus);
  EXPECT_FALSE(text.contains("elant_last_rtt_seconds{"));
  EXPECT_TRUE(text.contains("elant_rtt_seconds_bucket{host=\"h\",address=\"\",le=\"+Inf\"} 0\n"));
  EXPECT_TRUE(text.contains("elant_up{host=\"h\",address=\"\"} 1\n"));
}

TEST(MetricsTextTest, AcceptHeaderChoosesTheFormat)
{
  EXPECT_EQ(FormatForAccept(""), ef_Prometheus);
  EXPECT_EQ(FormatForAccept("text/plain;version=0.0.4;q=0.5,*/*;q=0.1"), ef_Prometheus);
  EXPECT_EQ(FormatForAccept("application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5"),
            ef_OpenMetrics);
  // Media types are matched without regard to case.
  EXPECT_EQ(FormatForAccept("Application/OpenMetrics-Text"), ef_OpenMetrics);
  // Weights: q=0 means "not acceptable"; the heavier of the two wins.
  EXPECT_EQ(FormatForAccept("application/openmetrics-text;q=0"), ef_Prometheus);
  EXPECT_EQ(FormatForAccept("application/openmetrics-text; q=0.0, text/plain"), ef_Prometheus);
  EXPECT_EQ(FormatForAccept("application/openmetrics-text;q=0.3,text/plain;q=0.9"), ef_Prometheus);
  EXPECT_EQ(FormatForAccept(
                "application/openmetrics-text;version=1.0.0;q=0.5,"
                "application/openmetrics-text;version=0.0.1;q=0.4,text/plain;version=0.0.4;q=0.3,*/*;q=0.2"),
            ef_OpenMetrics);
  // The wildcard's 0.9 also covers plain text and outweighs the 0.2 given to OpenMetrics.
  EXPECT_EQ(FormatForAccept("application/openmetrics-text;q=0.2,*/*;q=0.9"), ef_Prometheus);
  EXPECT_TRUE(ExpositionContentType(ef_Prometheus).startsWith("text/plain; version=0.0.4"));
  EXPECT_TRUE(ExpositionContentType(ef_OpenMetrics).startsWith("application/openmetrics-text; version=1.0.0"));
}

}  // namespace
