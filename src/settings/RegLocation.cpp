/*
 * Maps a predefined root key to its name, folder and database file, and tests whether that file
 * can be used. Paths are built from the environment on each call and nothing is cached, so a
 * changed variable takes effect at once. Name lookups in both directions share one table, and the
 * write test starts with the ownership test.
 */
#include "RegLocation.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TRootName {
  HKEY Root;
  const char* FullName;
  const char* ShortName;
};

// A null short name marks a root that is recognised by its full name alone.
constexpr std::array<TRootName, 7> RootNames{{
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA", nullptr},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA", nullptr},
}};

bool Writable(const QString& path)
{
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

}  // namespace

QString RootKeyFullName(HKEY root)
{
  for (const auto& r : RootNames)
    if (r.Root == root) return QString::fromLatin1(r.FullName);
  return {};
}

bool RootKeyFromName(const QString& name, HKEY& root)
{
  for (const auto& r : RootNames) {
    if (name.compare(QLatin1String(r.FullName), Qt::CaseInsensitive) == 0 ||
        (r.ShortName && name.compare(QLatin1String(r.ShortName), Qt::CaseInsensitive) == 0)) {
      // Written only on a match; when the result is false the caller's value stands.
      root = r.Root;
      return true;
    }
  }
  return false;
}

bool RootHasStore(HKEY root)
{
  return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_USERS ||
         root == HKEY_CURRENT_CONFIG;
}

QString RootFolder(HKEY root)
{
  const QString overrideDir = qEnvironmentVariable("ELANT_REGISTRY_DIR");
  if (!overrideDir.isEmpty()) return overrideDir;
  if (root == HKEY_CURRENT_USER) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/elant");
  }
  return QStringLiteral("/etc/elant");
}

QString RootFilePath(HKEY root)
{
  // With home /home/u and neither variable set, the user's root gives
  // /home/u/.config/elant/HKEY_CURRENT_USER.db.
  return RootFolder(root) + QLatin1Char('/') + RootKeyFullName(root) + QStringLiteral(".db");
}

bool RootFolderTrusted(HKEY root)
{
  if (root != HKEY_CURRENT_USER) return true;
  struct stat st {};
  // A missing folder passes because it can still be created; any other stat failure counts as a
  // refusal.
  if (::stat(QFile::encodeName(RootFolder(root)).constData(), &st) != 0) return errno == ENOENT;
  return st.st_uid == ::geteuid();
}

bool RootWritable(HKEY root)
{
  if (!RootFolderTrusted(root)) return false;
  const QString file = RootFilePath(root);
  QString folder = RootFolder(root);
  if (QFileInfo::exists(file)) return Writable(file) && Writable(folder);
  // If /home/u/.config/elant is missing but /home/u/.config exists, the latter is tested, as the
  // new folder would go there. The top folder is its own parent, which ends the climb.
  while (!QFileInfo::exists(folder)) {
    const QString up = QFileInfo(folder).absolutePath();
    if (up == folder) return false;
    folder = up;
  }
  return Writable(folder);
}

bool EnsureRootFolder(HKEY root)
{
  const QString folder = RootFolder(root);
  // An existing folder keeps its permissions; only a newly made one is narrowed below.
  if (QFileInfo(folder).isDir()) return true;
  if (!QDir().mkpath(folder)) return false;
  // A user's settings are private to that user.
  if (root == HKEY_CURRENT_USER && qEnvironmentVariableIsEmpty("ELANT_REGISTRY_DIR"))
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}
