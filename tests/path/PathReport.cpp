// Traces one path for a number of rounds and prints its hop table as JSON lines, for the tests
// and the benchmark that compare it with mtr over a test path:
//
//   path_report DEST [--interval MS] [--rounds N] [--snapshot K] [--timeout MS] [--more-on-input M]
//
// With --more-on-input, the trace ends M rounds after a line arrives on standard input (rounds
// that begin after it), instead of after round N. After round K (when given) and after the last
// round it prints
//   {"round":R,"reached":true,"hops":[{"hop":1,"addresses":["10.77.0.2"],"sent":100,"lost":0,
//     "avg_us":...,"best_us":...,"worst_us":...,"rate_limited":false},...],
//    "path_loss":20.0,"changes":[{"hop":4,"before":["..."],"after":["..."]}]}
// DEST is an IPv4 or IPv6 address; the echo engine opens as the program's does (the datagram
// socket where ping_group_range allows, else a raw one). Exit status 1 when it cannot open.
#include "echo/IcmpDllPing.h"
#include "path/EnginePathProber.h"
#include "path/PathTarget.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

QJsonArray Strings(const QStringList& list)
{
  QJsonArray array;
  for (const QString& s : list) array.append(s);
  return array;
}

QByteArray Table(const TPathBooks& books)
{
  QJsonArray hops;
  for (int hop = 1; hop <= books.HopCount(); ++hop) {
    const THopBooks& h = books.Hop(hop);
    QStringList addresses;
    for (const THopAddress& a : h.Addresses()) addresses.append(a.Address);
    hops.append(QJsonObject{{"hop", hop},
                            {"addresses", Strings(addresses)},
                            {"sent", static_cast<qint64>(h.Sent())},
                            {"lost", static_cast<qint64>(h.Lost())},
                            {"avg_us", h.AverageUs()},
                            {"best_us", static_cast<qint64>(h.BestUs())},
                            {"worst_us", static_cast<qint64>(h.WorstUs())},
                            {"rate_limited", h.RateLimited()}});
  }
  QJsonArray changes;
  for (const TRouteChange& c : books.RouteChanges())
    changes.append(QJsonObject{{"hop", c.Hop}, {"before", Strings(c.Before)}, {"after", Strings(c.After)}});
  const QJsonObject table{{"round", static_cast<qint64>(books.LastRound())},
                          {"reached", books.Reached()},
                          {"hops", hops},
                          {"path_loss", books.PathLossPercent()},
                          {"changes", changes}};
  return QJsonDocument(table).toJson(QJsonDocument::Compact);
}

}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString dest;
  uint32_t interval = 1000;
  uint64_t rounds = 10;
  uint64_t snapshot = 0;
  uint32_t timeout = TEnginePathProber::DefaultTimeoutMs;
  uint64_t more = 0;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const QString next = i + 1 < args.size() ? args[i + 1] : QString();
    if (a == u"--interval")
      interval = next.toUInt(), ++i;
    else if (a == u"--rounds")
      rounds = next.toULongLong(), ++i;
    else if (a == u"--snapshot")
      snapshot = next.toULongLong(), ++i;
    else if (a == u"--timeout")
      timeout = next.toUInt(), ++i;
    else if (a == u"--more-on-input")
      more = next.toULongLong(), ++i;
    else
      dest = a;
  }
  const TProbeAddress address = TProbeAddress::Parse(dest.toStdString());
  if (!address.IsSet() || (rounds == 0 && more == 0)) {
    std::fprintf(
        stderr,
        "usage: path_report DEST [--interval MS] [--rounds N] [--snapshot K] [--timeout MS] [--more-on-input M]\n");
    return 2;
  }
  std::string cause;
  if (!StartEchoEngine(&cause)) {
    std::fprintf(stderr, "path_report: %s\n", cause.c_str());
    return 1;
  }
  ReadEchoRepliesOnThisThread();

  TPathTarget target(std::make_unique<TEnginePathProber>(address, 0, 56, timeout));
  target.SetNamesEnabled(false);
  target.SetInterval(interval);
  uint64_t last = more > 0 ? UINT64_MAX : rounds;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  input.setEnabled(more > 0);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    input.setEnabled(false);
    last = target.Books().LastRound() + target.RoundsInFlight() + more;
  });
  QObject::connect(&target, &TPathTarget::RoundSettled, [&](uint64_t round) {
    // Rounds settle in order, so the table of round N holds exactly rounds 1..N.
    if (round == snapshot || round == last) {
      std::printf("%s\n", Table(target.Books()).constData());
      std::fflush(stdout);
    }
    if (round == last) {
      target.Stop();
      QCoreApplication::quit();
    }
  });
  target.Start();
  return QCoreApplication::exec();
}
