// Times elant-reg's query and export on stores of 1 000, 10 000 and 100 000 values, in two
// shapes: all values in one key, and ten values in each of many keys. Prints one line per
// store; bench/README.md records the figures.
#include "RegTool.h"

#include "settings/RegApi.h"
#include "settings/RegData.h"
#include "settings/RegFile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Fills the store with count values below HKCU\Bench in one import.
void Fill(int count, int valuesPerKey)
{
  TRegFileContent content;
  for (int i = 0; i < count; ++i) {
    if (i % valuesPerKey == 0)
      content.push_back({HKEY_CURRENT_USER,
                         QStringLiteral("Bench\\k%1").arg(i / valuesPerKey, 6, 10, QLatin1Char('0')),
                         false,
                         0,
                         {}});
    content.back().Values.push_back(
        {QStringLiteral("value%1").arg(i), false, REG_SZ, StringToRegData(QStringLiteral("host%1.example").arg(i))});
  }
  if (RegImportContent(content) != ERROR_SUCCESS) {
    std::fprintf(stderr, "filling the store failed\n");
    std::exit(1);
  }
}

double TimeCommand(const QStringList& args)
{
  QString outText, errText;
  QTextStream out(&outText), err(&errText), in(stdin);
  QElapsedTimer timer;
  timer.start();
  const int status = RunRegTool(args, out, err, in);
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (status != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(args.join(' ')), qPrintable(errText));
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main()
{
  std::printf("%-8s %-14s %12s %14s %12s\n", "values", "shape", "query ms", "query /s ms", "export ms");
  for (const int count : {1000, 10000, 100000}) {
    for (const int perKey : {count, 10}) {
      QTemporaryDir dir;
      qputenv("ELANT_REGISTRY_DIR", dir.path().toUtf8());
      Fill(count, perKey);
      const QString key = perKey == count ? QStringLiteral("HKCU\\Bench\\k000000") : QStringLiteral("HKCU\\Bench");
      const double query = TimeCommand({"query", key});
      const double queryAll = TimeCommand({"query", key, "/s"});
      const double exportMs = TimeCommand({"export", key, dir.filePath("out.reg"), "/y"});
      std::printf("%-8d %-14s %12.1f %14.1f %12.1f\n", count, perKey == count ? "one key" : "10 per key", query,
                  queryAll, exportMs);
      std::fflush(stdout);
    }
  }
  return 0;
}
