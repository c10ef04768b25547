#pragma once

#include "AlertEvaluator.h"

#include <QString>
#include <functional>

class TAlertCommands;

// What a rule's crossing tells, the same from every view: one desktop notice (when notify is
// given) and the rule's command, if any, with the crossing's figures in its environment only.
// trace: where the path trace the crossing started is kept (the notice says so, the command gets
// it as ELANT_TRACE); empty for none.
void AnnounceCrossing(const QString& host, const QString& address, const TAlertRule& rule,
                      const TAlertCrossing& crossing, TAlertCommands& commands,
                      const std::function<void(const QString& summary, const QString& body)>& notify,
                      const QString& trace = {});

// A rule's value or threshold as the notices, event lines and commands spell it.
QString AlertNumber(double value);
