// Runs arbitrary argument vectors through the command line: NUL bytes separate the arguments, as
// they do in a real argv, and any byte may appear in them. Before the first input, a profile "lab"
// and decoy HostName values just outside the profiles key are stored in a private settings folder,
// so inputs reach real profile loading and any name that climbs out of the profiles key is caught.
#include "cmdline/CommandLine.h"
#include "settings/MyReg.h"
#include "settings/WinReg.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const QString DecoyHost = QStringLiteral("decoy-outside-profiles");

class TFuzzTarget : public TCommandLineTarget {
public:
  QString Host;
  void SetHostText(const QString& text) override { Host = text; }
  void SetSizeText(const QString&) override {}
  void SetIntervalText(const QString&) override {}
  void SetLeft(int32_t) override {}
  void SetTop(int32_t) override {}
};

void PrepareStore()
{
  // Never the user's own settings: the folder goes away when the process ends.
  static QTemporaryDir folder;
  if (!folder.isValid()) std::abort();
  qputenv("ELANT_REGISTRY_DIR", QFile::encodeName(folder.path()));

  WriteRegString(HKEY_LOCAL_MACHINE, ProfilesKey + QStringLiteral("lab"), QStringLiteral("HostName"),
                 QStringLiteral("127.0.0.1"));
  for (const char* key : {"", "x", "Software", "Software\\Hollin\\Elant", "Software\\Hollin\\Elant\\Other"})
    WriteRegString(HKEY_LOCAL_MACHINE, QString::fromLatin1(key), QStringLiteral("HostName"), DecoyHost);
  WriteRegString(HKEY_CURRENT_USER, ProfilesKey + QStringLiteral("lab"), QStringLiteral("HostName"), DecoyHost);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  PrepareStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<std::string> storage = {"elant"};
  storage.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      storage.emplace_back();
    else
      storage.back() += static_cast<char>(data[i]);
  }
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  TFuzzTarget target;
  const bool armed = ProcessCommandLine(ArgumentsFromArgv(static_cast<int>(storage.size()), argv.data()), target);
  if (armed != (target.AutoStart > 0)) std::abort();
  if (target.Host == DecoyHost) std::abort();  // a profile name reached a key outside the profiles
  return 0;
}
