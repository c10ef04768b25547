/*
 * Turns program arguments into calls on a TCommandLineTarget, and takes --record out of an
 * argument list. ProcessCommandLine hands each argument to ProcessParam, which calls a setter or
 * goes through LoadProfile to the same setters. Both also write the target's AutoStart, and its
 * last value decides whether a countdown is armed; Timer2Tick lowers such a count.
 */
#include "cmdline/CommandLine.h"

#include "settings/MyReg.h"
#include "support/StrToIntDef.h"
#include "support/Util.h"

void ProcessParam(const QString& s, TCommandLineTarget& target)
{
  if (s.isEmpty()) return;
  if (s[0] != u'-' && s[0] != u'/') {
    target.SetHostText(s);
    target.AutoStart = 1;
    return;
  }
  if (s.size() == 1) return;

  const char16_t letter = LowerCaseChar(s[1].unicode());
  // Only a colon right after the letter is skipped; "-h=x" keeps the "=" in the value.
  const QString value = (s.size() > 2 && s[2] == u':') ? s.mid(3) : s.mid(2);
  switch (letter) {
    case u'a': target.AutoStart = StrToIntDef(value, 1); break;
    case u'h': target.SetHostText(value); break;
    case u'i': target.SetIntervalText(value); break;
    case u'p': LoadProfile(value, target); break;
    case u's': target.SetSizeText(value); break;
    case u'x': target.SetLeft(StrToIntDef(value, 0)); break;
    case u'y': target.SetTop(StrToIntDef(value, 0)); break;
    default: break;  // unknown switches are ignored without a message
  }
}

void LoadProfile(const QString& name, TCommandLineTarget& target)
{
  const TProfileValues profile = ReadProfileValues(name);
  target.SetHostText(profile.HostName);
  // Size and Interval apply only when positive; otherwise the window keeps what it has.
  if (profile.Size > 0) target.SetSizeText(QString::number(profile.Size));
  if (profile.Interval > 0) target.SetIntervalText(QString::number(profile.Interval));
  // Taken even when it is 0, unlike size and interval, so a profile after a plain host replaces
  // the 1 that the host had set.
  target.AutoStart = profile.AutoStart;
}

bool ProcessCommandLine(const QStringList& arguments, TCommandLineTarget& target)
{
  for (const QString& argument : arguments) ProcessParam(argument, target);
  return target.AutoStart > 0;
}

bool Timer2Tick(int32_t& autoStart)
{
  // A count of 3 becomes 2, 1 and 0, so the third tick returns true.
  IncBy(autoStart, -1);  // wraps instead of overflowing should a tick ever come at INT32_MIN
  return autoStart <= 0;
}

QStringList ArgumentsFromArgv(int argc, char** argv)
{
  QStringList arguments;
  if (argv == nullptr) return arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.append(QString::fromUtf8(argv[i]));
  return arguments;
}

bool TakeRecordOption(QStringList& arguments, QString& file, QString& error)
{
  static const QString option = QStringLiteral("--record");
  QStringList rest;
  bool ok = true;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString value;
    if (argument == option) {
      // Stepping i past the name keeps it out of rest, where it would later be read as a host. A
      // --record at the very end leaves value empty.
      if (i + 1 < arguments.size()) value = arguments[++i];
    } else if (argument.startsWith(option + u'=')) {
      value = argument.mid(option.size() + 1);
    } else {
      rest << argument;
      continue;
    }
    // The loop goes on after an error, so every --record is still taken out; a later good one sets
    // file, but the result stays false.
    if (value.isEmpty()) {
      ok = false;
      error = QStringLiteral("The option --record needs the name of a file to record to.");
    } else {
      file = value;
    }
  }
  arguments = rest;
  return ok;
}
