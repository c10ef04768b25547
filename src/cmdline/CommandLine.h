#pragma once

#include "settings/SettingsKeys.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// What the command line may change in the main window. The window implements it; the grammar below
// only fills in texts and numbers and validates nothing (size and interval are checked at Start).
class TCommandLineTarget {
public:
  virtual ~TCommandLineTarget() = default;
  virtual void SetHostText(const QString& text) = 0;
  virtual void SetSizeText(const QString& text) = 0;
  virtual void SetIntervalText(const QString& text) = 0;
  virtual void SetLeft(int32_t left) = 0;  // window position, screen pixels
  virtual void SetTop(int32_t top) = 0;
  int32_t AutoStart = 0;  // seconds until Start is pressed by itself; 0 or less: never
};

// One argument: a plain host (arms a one-second auto-start), or a switch "-x" or "/x" with an
// optional ":" before its value. Empty arguments, a lone "-" or "/" and unknown letters do nothing.
void ProcessParam(const QString& s, TCommandLineTarget& target);

// Loads host, size, interval and auto-start delay from the machine-wide profile `name`.
// A missing profile empties the host and cancels any auto-start asked for earlier.
void LoadProfile(const QString& name, TCommandLineTarget& target);

// Runs ProcessParam for each argument (program name not included) in order, so later arguments
// override earlier ones; true when the countdown is to be armed (AutoStart > 0 afterwards).
bool ProcessCommandLine(const QStringList& arguments, TCommandLineTarget& target);

// One countdown tick, once a second: lowers autoStart; true when Start is to be pressed now and the
// countdown switched off.
bool Timer2Tick(int32_t& autoStart);

// Decodes argv into the argument list, program name excluded. Bytes that are not valid UTF-8 become
// U+FFFD, so no argument can carry a malformed string further.
QStringList ArgumentsFromArgv(int argc, char** argv);

// Takes "--record FILE" and "--record=FILE" out of the arguments, so that the rest is read by the
// grammar above; the last one given counts. False, with the reason in error, when a --record has
// no file name.
bool TakeRecordOption(QStringList& arguments, QString& file, QString& error);
