#include "AlertTraces.h"

#include "path/PathTarget.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTimer>

TAlertTraces::TAlertTraces(QObject* parent) : QObject(parent) {}

TAlertTraces::~TAlertTraces()
{
  StopAll();
}

QString TAlertTraces::WhereText(const QString& host, int64_t sinceMs, int64_t untilMs)
{
  // A name a shell would read as more than one word is quoted, so that the line can be pasted.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:%@+-]+$"));
  QString word = host;
  if (!plain.match(host).hasMatch()) word = u'\'' + QString(host).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
  const auto time = [](int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
  };
  // Whole seconds: the start rounded down and the end up, so that the range holds every round.
  return QStringLiteral("elant-history path %1 --since %2 --until %3")
      .arg(word, time(sinceMs - sinceMs % 1000), time(untilMs + (1000 - untilMs % 1000) % 1000));
}

QString TAlertTraces::Trace(const QString& host, const QString& address, const TAlertRule& rule, int64_t nowMs)
{
  if (rule.TraceSeconds == 0) return {};
  const int64_t untilMs = nowMs + static_cast<int64_t>(rule.TraceSeconds) * 1000;
  // A path traced all the time is in the history already: the alert says where.
  if (TracedElsewhere && TracedElsewhere(host)) return WhereText(host, nowMs, untilMs);
  const QString key = host.toLower();
  if (const auto running = FTraces.find(key); running != FTraces.end()) {
    TTrace& trace = running->second;
    if (untilMs > trace.UntilMs) {
      trace.UntilMs = untilMs;
      trace.Timer->start(static_cast<int>(std::min<int64_t>(untilMs - nowMs, INT32_MAX)));
    }
    return WhereText(host, nowMs, trace.UntilMs);
  }
  QHostAddress target;
  if (!ProberFactory || address.isEmpty() || !target.setAddress(address)) return {};
  std::unique_ptr<TPathProber> prober = ProberFactory(target);
  if (!prober) return {};
  TTrace trace;
  trace.Target = std::make_unique<TPathTarget>(std::move(prober));
  trace.Target->SetNamesEnabled(false);
  trace.SinceMs = nowMs;
  trace.UntilMs = untilMs;
  trace.Timer = new QTimer(this);
  trace.Timer->setSingleShot(true);
  connect(trace.Timer, &QTimer::timeout, this, [this, key] { End(key); });
  trace.Timer->start(static_cast<int>(std::min<int64_t>(untilMs - nowMs, INT32_MAX)));
  TTrace& kept = FTraces[key] = std::move(trace);
  if (OnTraceStarted)
    OnTraceStarted(*kept.Target, host,
                   QStringLiteral("rule=%1 metric=%2 raised=%3")
                       .arg(rule.Name, AlertMetricName(rule.Metric),
                            QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc()).toString(Qt::ISODateWithMs)));
  kept.Target->Start();
  return WhereText(host, nowMs, untilMs);
}

void TAlertTraces::End(const QString& key)
{
  const auto found = FTraces.find(key);
  if (found == FTraces.end()) return;
  // No more requests; the rounds still in flight settle into the books (and the history) before
  // the trace goes, a request's time-out later.
  TPathTarget* target = found->second.Target.release();
  target->Stop();
  target->setParent(this);
  delete found->second.Timer;
  FTraces.erase(found);
  QTimer::singleShot(SettleMs, target, [target] { target->deleteLater(); });
}

void TAlertTraces::StopAll()
{
  while (!FTraces.empty()) End(FTraces.begin()->first);
}

TPathTarget* TAlertTraces::TargetOf(const QString& host) const
{
  const auto found = FTraces.find(host.toLower());
  return found == FTraces.end() ? nullptr : found->second.Target.get();
}
