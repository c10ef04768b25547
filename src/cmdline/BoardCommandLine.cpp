#include "cmdline/BoardCommandLine.h"

#include "support/StrToIntDef.h"
#include "support/Util.h"

namespace {

// Collects hosts as the grammar hands them over. A profile's host, size and interval make a row
// of their own; the other size and interval switches apply to every host given by itself.
class TBoardTarget : public TCommandLineTarget {
public:
  bool InProfile = false;
  // In the order given; a profile's row keeps its own size and interval.
  std::vector<std::pair<TBoardRow, bool>> Rows;
  QString SizeText = QStringLiteral("64");
  QString IntervalText = QStringLiteral("1000");
  std::optional<int32_t> Left, Top;

  void SetHostText(const QString& text) override
  {
    FProfileRowOpen = InProfile && !text.isEmpty();
    if (!text.isEmpty()) Rows.push_back({{text, 64, 1000}, InProfile});
  }
  void SetSizeText(const QString& text) override
  {
    if (InProfile) {
      if (FProfileRowOpen) Rows.back().first.Size = StrToIntDef(text, 64);
    } else {
      SizeText = text;
    }
  }
  void SetIntervalText(const QString& text) override
  {
    if (InProfile) {
      if (FProfileRowOpen) Rows.back().first.Interval = StrToIntDef(text, 1000);
    } else {
      IntervalText = text;
    }
  }
  void SetLeft(int32_t left) override { Left = left; }
  void SetTop(int32_t top) override { Top = top; }

private:
  bool FProfileRowOpen = false;
};

bool IsProfileSwitch(const QString& argument)
{
  return argument.size() >= 2 && (argument[0] == u'-' || argument[0] == u'/') &&
         LowerCaseChar(argument[1].unicode()) == u'p';
}

}  // namespace

TBoardArguments ReadBoardArguments(const QStringList& arguments)
{
  TBoardTarget target;
  for (const QString& argument : arguments) {
    target.InProfile = IsProfileSwitch(argument);
    ProcessParam(argument, target);
  }
  TBoardArguments result;
  // Size and interval as the boxes would read them at Start: numbers or the defaults.
  const int32_t size = StrToIntDef(target.SizeText, 64);
  const int32_t interval = StrToIntDef(target.IntervalText, 1000);
  for (auto [row, fromProfile] : target.Rows) {
    if (!fromProfile) {
      row.Size = size;
      row.Interval = interval;
    }
    result.Rows.push_back(row);
  }
  result.AutoStart = target.AutoStart;
  result.Left = target.Left;
  result.Top = target.Top;
  return result;
}

bool TakeBoardOption(QStringList& arguments)
{
  return arguments.removeAll(QStringLiteral("--board")) > 0;
}
