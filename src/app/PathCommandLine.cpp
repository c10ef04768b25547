/*
 * Turns command-line arguments into the settings of a path window, in two steps: TakePathOption
 * removes the path option and its host, then ReadPathArguments runs the remaining switches through
 * the shared grammar and brings the interval into range.
 */
#include "PathCommandLine.h"

#include "monitor/RunSettings.h"
#include "path/PathTarget.h"
#include "support/StrToIntDef.h"

#include <algorithm>

namespace {

// Keeps what the grammar hands over; the texts are read as numbers at the end, as boxes are.
class TPathSwitches : public TCommandLineTarget {
public:
  QString Host;
  QString SizeText = QStringLiteral("64");
  QString IntervalText = QStringLiteral("1000");
  std::optional<int32_t> Left, Top;

  void SetHostText(const QString& text) override { Host = text; }
  void SetSizeText(const QString& text) override { SizeText = text; }
  void SetIntervalText(const QString& text) override { IntervalText = text; }
  void SetLeft(int32_t left) override { Left = left; }
  void SetTop(int32_t top) override { Top = top; }
};

}  // namespace

// From "--path router -s:100" it leaves "-s:100" and sets host to "router". Without a host after
// "--path", host keeps the caller's value; if the option is repeated, the last host given wins.
bool TakePathOption(QStringList& arguments, QString& host)
{
  static const QString option = QStringLiteral("--path");
  bool asked = false;
  QStringList rest;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == option) {
      asked = true;
      // The host follows, unless what follows is a switch.
      if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-') && !arguments[i + 1].startsWith(u'/'))
        host = arguments[++i];
    } else if (argument.startsWith(option + u'=')) {
      asked = true;
      host = argument.mid(option.size() + 1);
    } else {
      rest << argument;
    }
  }
  arguments = rest;
  return asked;
}

TPathArguments ReadPathArguments(const QString& host, const QStringList& arguments)
{
  TPathSwitches target;
  target.Host = host;
  ProcessCommandLine(arguments, target);
  TPathArguments result;
  result.Host = target.Host;
  result.Size = PingSizeFromText(target.SizeText);
  // Text that is no number, 0 and negative values give the default; 50 is raised to the minimum of
  // 100. The sign is tested before the cast, which would turn -5 into a huge interval.
  const int interval = StrToIntDef(target.IntervalText, static_cast<int>(TPathTarget::DefaultIntervalMs));
  result.IntervalMs = interval <= 0 ? TPathTarget::DefaultIntervalMs
                                    : std::max(static_cast<uint32_t>(interval), TPathTarget::MinIntervalMs);
  result.Left = target.Left;
  result.Top = target.Top;
  return result;
}
