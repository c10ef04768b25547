/*
 * Turns a run's start, outage and stop events into notice texts handed to OnNotify. Flags carry
 * the state between calls, so events outside a run or out of turn are dropped, and an end is told
 * only if its beginning was.
 */
#include "report/OutageNotifier.h"

#include <QDateTime>
#include <cmath>

void TOutageNotifier::RunStarted(const QString& host)
{
  FHost = host;
  FRunning = true;
  FInOutage = false;
  FAnnounced = false;
}

void TOutageNotifier::OutageBegan(TDateTime since)
{
  if (!FRunning || FInOutage) return;
  FInOutage = true;
  FAnnounced = Enabled && OnNotify;
  if (FAnnounced)
    OnNotify(QStringLiteral("Echolant: ") + FHost, QStringLiteral("No reply since ") + OutageTimeText(since, Now()));
}

void TOutageNotifier::OutageEnded(double seconds, int64_t lost)
{
  if (!FRunning || !FInOutage) return;
  FInOutage = false;
  // Enabled is tested again because notices may have been switched off during the outage.
  if (!FAnnounced || !Enabled || !OnNotify) return;
  OnNotify(QStringLiteral("Echolant: ") + FHost,
           QStringLiteral("Replies again after %1; %2 requests lost").arg(OutageDurationText(seconds)).arg(lost));
}

void TOutageNotifier::RunStopped()
{
  FRunning = false;
  FInOutage = false;
}

QString OutageDurationText(double seconds)
{
  // Rounding comes before the choice of units, so 59.6 s gives "1 min 0 s", not "60 s".
  const int64_t total = seconds > 0 ? std::llround(seconds) : 0;
  const int64_t days = total / 86400, hours = total / 3600 % 24, minutes = total / 60 % 60, secs = total % 60;
  if (total < 60) return QStringLiteral("%1 s").arg(secs);
  if (total < 3600) return QStringLiteral("%1 min %2 s").arg(minutes).arg(secs);
  if (total < 86400) return QStringLiteral("%1 h %2 min").arg(total / 3600).arg(minutes);
  return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
}

QString OutageTimeText(TDateTime time, TDateTime now)
{
  const QDateTime at = DateTimeToQt(time);
  const QString clock = at.toString(QStringLiteral("HH:mm:ss"));
  // Calendar days count, not elapsed time: 23:59:50 named at 00:00:05 gets its date.
  if (at.date() == DateTimeToQt(now).date()) return clock;
  return at.toString(QStringLiteral("yyyy-MM-dd ")) + clock;
}
