/*
 * Turns the books of the traced paths into metric families and splices them into a page that is
 * already rendered. RenderPathMetrics goes family by family and, within each, over the hosts and
 * their hops, because the exposition formats want a family's samples together under its heading.
 * WithPathMetrics appends that text and keeps the page's end marker last.
 */
#include "PathMetrics.h"

namespace {

class TPathPage : public TExpositionPage {
public:
  using TExpositionPage::TExpositionPage;

  // Hop 0 stands for the path as a whole and gives no hop label. extraLabels follows the other
  // labels directly, so it must bring its own leading comma and values already escaped.
  void Sample(const char* name, const TPathSample& path, int hop, const QByteArray& extraLabels,
              const QByteArray& value)
  {
    FText += name;
    FText += "{host=\"" + EscapeLabelValue(path.Host).toUtf8() + '"';
    if (hop > 0) FText += ",hop=\"" + QByteArray::number(hop) + '"';
    FText += extraLabels + "} " + value + '\n';
  }

  QByteArray Text() const { return FText; }
};

}  // namespace

QByteArray RenderPathMetrics(const std::vector<TPathSample>& paths, TExpositionFormat format)
{
  TPathPage page(format);
  const auto perHop = [&](const char* name, const char* type, const char* help, auto value) {
    page.Family(name, type, help);
    for (const TPathSample& path : paths)
      for (int hop = 1; hop <= path.Books->HopCount(); ++hop)
        page.Sample(name, path, hop, {}, value(path.Books->Hop(hop)));
  };
  perHop("elant_hop_requests_total", "counter", "Requests of the path trace settled at the hop.",
         [](const THopBooks& h) { return QByteArray::number(h.Sent()); });
  perHop("elant_hop_lost_total", "counter", "Requests of the path trace that the hop did not answer.",
         [](const THopBooks& h) { return QByteArray::number(h.Lost()); });

  page.Family("elant_hop_last_rtt_seconds", "gauge",
              "Round-trip time of the latest answer from each address that answered the hop in its last 10 rounds.");
  // An address counts as recent by its round: with the path at round 50, one last heard in round
  // 41 is shown (41 + 10 > 50), one from round 40 is not. Adding on the left avoids subtracting 10
  // from an early round, which would wrap in unsigned arithmetic.
  for (const TPathSample& path : paths)
    for (int hop = 1; hop <= path.Books->HopCount(); ++hop)
      for (const THopAddress& a : path.Books->Hop(hop).Addresses())
        if (a.LastRttUs >= 0 && a.LastRound + HopAddressRounds > path.Books->LastRound())
          page.Sample("elant_hop_last_rtt_seconds", path, hop,
                      ",address=\"" + EscapeLabelValue(a.Address).toUtf8() + '"',
                      NumberText(static_cast<double>(a.LastRttUs) / 1e6));

  perHop("elant_hop_rate_limited", "gauge",
         "1 while the hop's losses are judged its router's own limit on answers, not loss on the path.",
         [](const THopBooks& h) { return QByteArray(h.RateLimited() ? "1" : "0"); });

  page.Family("elant_path_hops", "gauge", "Hops of the path in its latest round.");
  for (const TPathSample& path : paths)
    page.Sample("elant_path_hops", path, 0, {}, QByteArray::number(path.Books->HopCount()));
  page.Family("elant_route_changes_total", "counter", "Changes of the addresses answering a hop that lasted.");
  for (const TPathSample& path : paths)
    page.Sample("elant_route_changes_total", path, 0, {}, QByteArray::number(path.Books->RouteChanges().size()));
  return page.Text();
}

QByteArray WithPathMetrics(QByteArray page, const std::vector<TPathSample>& paths, TExpositionFormat format)
{
  if (paths.empty()) return page;
  static const QByteArray End = "# EOF\n";
  // OpenMetrics allows nothing after its end marker, so a marker found is cut off here and put
  // back behind the path families.
  const bool ended = format == ef_OpenMetrics && page.endsWith(End);
  if (ended) page.chop(End.size());
  page += RenderPathMetrics(paths, format);
  if (ended) page += End;
  return page;
}
