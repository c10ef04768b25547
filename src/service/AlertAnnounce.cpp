/*
 * Turns one threshold crossing into a desktop notice and a run of the rule's command. Both draw on
 * the same state word, metric name and number format, so they agree on what happened. The notice
 * goes first and doesn't depend on the rule having a command.
 */
#include "AlertAnnounce.h"

#include "AlertCommands.h"

QString AlertNumber(double value)
{
  // Up to ten significant digits without trailing zeros: 50.0 gives "50", a loss of one in three
  // gives "33.33333333".
  return QString::number(value, 'g', 10);
}

void AnnounceCrossing(const QString& host, const QString& address, const TAlertRule& rule,
                      const TAlertCrossing& crossing, TAlertCommands& commands,
                      const std::function<void(const QString& summary, const QString& body)>& notify,
                      const QString& trace)
{
  const QString state = crossing.Raised ? QStringLiteral("raised") : QStringLiteral("cleared");
  const QString metric = AlertMetricName(rule.Metric);
  // The texts go into one arg call together, so a "%2" inside a host or rule name is not taken for
  // a placeholder.
  if (notify)
    notify(QStringLiteral("%1: %2 alert %3").arg(host, metric, state),
           QStringLiteral("Rule %1: %2 is %3 (threshold %4).")
                   .arg(rule.Name, metric, AlertNumber(crossing.Value), AlertNumber(crossing.Threshold)) +
               (trace.isEmpty() ? QString() : QStringLiteral(" Path trace: ") + trace));
  // A blank command means notice only; passed on, Run would report it as a problem.
  if (rule.Command.trimmed().isEmpty()) return;
  // The alert's figures reach the command only as variables, never as part of its words.
  QStringList environment{QStringLiteral("ELANT_HOST=") + host,
                          QStringLiteral("ELANT_ADDRESS=") + address,
                          QStringLiteral("ELANT_RULE=") + rule.Name,
                          QStringLiteral("ELANT_METRIC=") + metric,
                          QStringLiteral("ELANT_STATE=") + state,
                          QStringLiteral("ELANT_VALUE=") + AlertNumber(crossing.Value),
                          QStringLiteral("ELANT_THRESHOLD=") + AlertNumber(crossing.Threshold)};
  if (!trace.isEmpty()) environment << QStringLiteral("ELANT_TRACE=") + trace;
  commands.Run(rule.Command, environment, QStringLiteral("rule %1 (%2, host %3)").arg(rule.Name, state, host));
}
