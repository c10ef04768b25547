/*
 * Turns the books of a path into text, as key=value lines or as a padded table. Both go through
 * hops 1 to HopCount. The table takes its heading from HopColumnTitles and its rows from HopCells,
 * so those two must keep the same columns in the same order.
 */
#include "HistoryPathText.h"

#include "support/RttText.h"

#include <algorithm>
#include <cmath>

namespace {

// Takes a fraction, not a percentage: 0.75 gives 75%. Each share is rounded by itself, so three
// equal ones show 33% and add up to 99.
QString PercentText(double share)
{
  return QString::number(std::nearbyint(share * 100.0), 'f', 0) + u'%';
}

// A negative time means there is none and gives empty text; 1234 µs gives 1.234.
QString MsText(double us)
{
  return us < 0 ? QString() : QString::number(us / 1000.0, 'f', 3);
}

}  // namespace

QString HopAddressesText(const THopBooks& hop)
{
  const auto& addresses = hop.Addresses();
  if (addresses.size() == 1) return addresses.front().Address;
  // Several addresses get their shares; with no address the loop adds nothing and the joined text
  // is empty.
  QStringList parts;
  for (size_t i = 0; i < addresses.size(); ++i)
    parts << QStringLiteral("%1 (%2)").arg(addresses[i].Address, PercentText(hop.Share(i)));
  return parts.join(QStringLiteral(", "));
}

QStringList PathKeyValueLines(const TPathBooks& books)
{
  QStringList lines{QStringLiteral("rounds=%1").arg(books.Rounds()), QStringLiteral("hops=%1").arg(books.HopCount()),
                    QStringLiteral("reached=%1").arg(books.Reached() ? 1 : 0),
                    QStringLiteral("path_lost_percent=%1").arg(QString::number(books.PathLossPercent(), 'f', 3))};
  for (int h = 1; h <= books.HopCount(); ++h) {
    const THopBooks& hop = books.Hop(h);
    QStringList addresses;
    const auto& known = hop.Addresses();
    // Addresses are joined without spaces, because spaces separate the pairs of a hop's line.
    for (size_t i = 0; i < known.size(); ++i)
      addresses << (known.size() == 1 ? known[i].Address : known[i].Address + u'@' + PercentText(hop.Share(i)));
    // Each arg call fills the lowest placeholders still left, so the calls must stay in the order
    // of the fields. Deviation and jitter are passed as -1 for a hop that never answered, which
    // leaves the value after the equals sign empty rather than showing a figure.
    lines << QStringLiteral(
                 "hop=%1 addresses=%2 sent=%3 lost=%4 lost_percent=%5 last_ms=%6 average_ms=%7 best_ms=%8"
                 " worst_ms=%9 stddev_ms=%10 jitter_ms=%11 rate_limited=%12")
                 .arg(h)
                 .arg(addresses.join(u','))
                 .arg(hop.Sent())
                 .arg(hop.Lost())
                 .arg(QString::number(hop.LossPercent(), 'f', 3))
                 .arg(MsText(static_cast<double>(hop.LastUs())), MsText(hop.AverageUs()),
                      MsText(static_cast<double>(hop.BestUs())), MsText(static_cast<double>(hop.WorstUs())))
                 .arg(MsText(hop.Answered() > 0 ? hop.StdDevUs() : -1),
                      MsText(hop.Answered() > 0 ? hop.JitterUs() : -1))
                 .arg(hop.RateLimited() ? 1 : 0);
  }
  return lines;
}

// PathTableLines aligns by position and takes the second column for the addresses, so moving that
// column means changing the test there as well.
QStringList HopColumnTitles()
{
  return {QStringLiteral("Hop"),   QStringLiteral("Addresses"), QStringLiteral("Sent"),   QStringLiteral("Lost%"),
          QStringLiteral("Last"),  QStringLiteral("Avg"),       QStringLiteral("Best"),   QStringLiteral("Worst"),
          QStringLiteral("StDev"), QStringLiteral("Jitter"),    QStringLiteral("Limited")};
}

// h counts from 1, as in the books. Deviation and jitter are left blank without an answer, so that
// they don't read as measured.
QStringList HopCells(const TPathBooks& books, int h)
{
  const THopBooks& hop = books.Hop(h);
  const bool answered = hop.Answered() > 0;
  return {QString::number(h),
          answered ? HopAddressesText(hop) : QStringLiteral("???"),
          QString::number(hop.Sent()),
          QString::number(hop.LossPercent(), 'f', 1),
          RttText(static_cast<double>(hop.LastUs())),
          RttText(hop.AverageUs()),
          RttText(static_cast<double>(hop.BestUs())),
          RttText(static_cast<double>(hop.WorstUs())),
          answered ? RttText(hop.StdDevUs()) : QString(),
          answered ? RttText(hop.JitterUs()) : QString(),
          hop.RateLimited() ? QStringLiteral("yes") : QString()};
}

QStringList PathTableLines(const TPathBooks& books)
{
  const QStringList heading = HopColumnTitles();
  std::vector<QStringList> rows{heading};
  for (int h = 1; h <= books.HopCount(); ++h) rows.push_back(HopCells(books, h));
  // The heading is among the rows measured, so a column is never narrower than its title: hop 7
  // under "Hop" is padded to three characters.
  std::vector<qsizetype> widths(heading.size(), 0);
  for (const QStringList& row : rows)
    for (qsizetype c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  QStringList lines;
  for (const QStringList& row : rows) {
    // Padding also fills an empty last cell, so the spaces at the end of the finished line are cut
    // off again.
    QString line;
    for (qsizetype c = 0; c < row.size(); ++c) {
      if (c > 0) line += QStringLiteral("  ");
      // The addresses read left to right; the figures line up on the right.
      line += c == 1 ? row[c].leftJustified(widths[c]) : row[c].rightJustified(widths[c]);
    }
    while (line.endsWith(u' ')) line.chop(1);
    lines << line;
  }
  return lines;
}
