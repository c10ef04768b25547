#pragma once

#include "AlertRule.h"
#include "HostSpec.h"

#include <QString>
#include <vector>

// What the service reads from the user's settings at start and at each SIGHUP.
struct TServiceSettings {
  std::vector<TAlertRule> Rules;
  std::vector<THostSpec> Hosts;   // the board's rows; read only when asked for
  std::vector<QString> Problems;  // rules left out, one line each
};

// Reads the alert rules, and the board's rows when withRows. False, with a one-line reason in
// error and nothing read, when the settings cannot be read now: the file is damaged, is not a
// file, or another program holds it locked longer than a read waits. (The store reads such a
// file as empty, which would stop every host and drop every rule; a missing file is no error.)
bool ReadServiceSettings(bool withRows, TServiceSettings& settings, QString& error);
