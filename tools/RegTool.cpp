/*
 * Carries out one registry command from an argument list: it shows, adds, deletes, exports or
 * imports keys and values in the settings store. RunRegTool picks the command and the switches it
 * knows, ParseArgs sorts the arguments by them, and the command then checks its input, asks before
 * replacing or deleting, and calls the store's Reg functions. Problems travel as an EToolError
 * thrown by Fail, mostly through CheckStore for store results, and become one error line and exit
 * status 1 in RunRegTool. The commands check and ask before they write, so a refused or mistyped
 * command leaves the store as it was.
 */
#include "RegTool.h"

#include "settings/RegApi.h"
#include "settings/RegData.h"
#include "settings/RegFile.h"
#include "settings/RegLocation.h"
#include "settings/RegNames.h"
#include "settings/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cstdint>
#include <optional>

#ifndef ELANT_VERSION
#error "ELANT_VERSION must be defined by the build (the CMake project version)"
#endif

namespace {

// A raw string, so the backslashes in key names and in \0 reach the user as they stand here. The
// switches listed must agree with the lists RunRegTool hands to ParseArgs.
const char* const Usage = R"(Usage:
  elant-reg query KEY [/v NAME | /ve] [/s]
  elant-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
  elant-reg delete KEY [/v NAME | /ve | /va] [/f]
  elant-reg export KEY FILE [/y]
  elant-reg import FILE
  elant-reg --help
  elant-reg --version

KEY is ROOT\SubKey, ROOT one of HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),
HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).
TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY
or REG_NONE. REG_DWORD and REG_QWORD data is decimal or 0x hexadecimal; REG_BINARY data is
hexadecimal digits; REG_MULTI_SZ strings are separated by \0 unless /s names a separator.
/f (and /y for export) skips the question before overwriting or deleting.
Switches may begin with / or -.

Export files use the registry editor's format (version 5); import reads them as UTF-16LE with
a byte-order mark or as UTF-8, and changes nothing when the file has an error.

Settings live in /etc/elant (the machine's root) and $XDG_CONFIG_HOME/elant (the user's root),
or all in $ELANT_REGISTRY_DIR when that is set.

Example, a profile that pings 127.0.0.1 every 500 ms and starts after 3 seconds:
  elant-reg add "HKLM\Software\Hollin\Elant\Profiles\lab" /v HostName /t REG_SZ /d 127.0.0.1
  elant-reg add "HKLM\Software\Hollin\Elant\Profiles\lab" /v Interval /t REG_DWORD /d 500
  elant-reg add "HKLM\Software\Hollin\Elant\Profiles\lab" /v AutoStart /t REG_DWORD /d 3
)";

// A failure that ends the command with one message.
struct EToolError {
  QString Message;
};

// Being noreturn, it lets callers leave out a break or return after it, as the cases in
// ParseKeyName do. The throw unwinds normally, so a TOpenKey in scope still closes its key.
[[noreturn]] void Fail(const QString& message)
{
  throw EToolError{message};
}

// Text builds the name with the same function PrintKey uses for its headings, so questions and
// messages name a key the way query prints it.
struct TKeyName : TRegKeyName {
  QString Text() const { return RegFileKeyName(Root, Path); }
};

// Returns a key only for kn_Ok; each other listed result ends in Fail, so callers need no check of
// their own.
TKeyName ParseKeyName(const QString& text)
{
  TKeyName key;
  QString rootName;
  switch (ParseRegKeyName(text, true, key, &rootName)) {
    case kn_Ok: return key;
    // The length test keeps the quoting hint off very short names: HKXY gets the plain message,
    // while HKLMSoftware, 12 characters without a backslash, gets the hint.
    case kn_UnknownRoot:
      // HKLM\Software unquoted reaches us as HKLMSoftware: a shell takes the backslashes away.
      if (!text.contains(QLatin1Char('\\')) && text.size() > 4)
        Fail(QStringLiteral(
                 "Invalid key name: unknown root \"%1\". The key holds no backslash: the shell probably removed them."
                 " Put the key in quotes, e.g. elant-reg query 'HKLM\\Software\\Hollin\\Elant'.")
                 .arg(rootName));
      Fail(QStringLiteral("Invalid key name: unknown root \"%1\".").arg(rootName));
    case kn_EmptyName: Fail(QStringLiteral("Invalid key name: empty name between backslashes."));
    case kn_NameTooLong:
      Fail(QStringLiteral("Invalid key name: a name is longer than %1 characters.").arg(MaxKeyNameLen));
    case kn_TooDeep: Fail(QStringLiteral("Invalid key name: nested deeper than %1 levels.").arg(MaxKeyDepth));
  }
  return key;
}

// The command's switches: those in valued take the next argument; every other argument is positional.
struct TArgs {
  QStringList Positional;
  // A switch without a value is stored with an empty string, so Value cannot tell it from an
  // absent one or from an empty value. Ask Has first where that matters.
  QMap<QString, QString> Switches;  // lower-case name without its / or -
  bool Has(const char* name) const { return Switches.contains(QLatin1String(name)); }
  QString Value(const char* name) const { return Switches.value(QLatin1String(name)); }
};

// Splits the arguments in one pass. For add, "KEY /v Interval /d 500" gives Positional = [KEY] and
// Switches = {v: Interval, d: 500}. An unknown switch lands in Positional, where ExpectArguments
// turns it down by the count.
TArgs ParseArgs(const QStringList& args, const QStringList& flags, const QStringList& valued)
{
  TArgs parsed;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Only the command's own switches count as such, so a path such as /tmp/a.reg is an argument.
    const QString name = arg.mid(1).toLower();
    // The size test comes first because arg[0] may not be read on an empty argument; it also
    // leaves a lone / or - as positional.
    const bool isSwitch = arg.size() > 1 && (arg[0] == QLatin1Char('/') || arg[0] == QLatin1Char('-')) &&
                          (flags.contains(name) || valued.contains(name));
    if (!isSwitch) {
      parsed.Positional << arg;
      continue;
    }
    // Names are compared without their prefix and in lower case, so /F and -f count as the same
    // switch given twice.
    if (parsed.Switches.contains(name)) Fail(QStringLiteral("Invalid syntax: %1 is given twice.").arg(arg));
    if (valued.contains(name)) {
      // The next argument is taken as it stands, even if it looks like a switch: "/d /f" stores
      // the text /f as data and does not set the f switch.
      if (++i >= args.size()) Fail(QStringLiteral("Invalid syntax: %1 needs a value.").arg(arg));
      parsed.Switches.insert(name, args[i]);
    } else {
      parsed.Switches.insert(name, QString());
    }
  }
  return parsed;
}

// Each command calls this before it indexes Positional. It is also where a mistyped switch shows
// up: "query KEY /x" has two positional arguments instead of one, and the message quotes them
// both.
void ExpectArguments(const TArgs& args, qsizetype count, const char* verb)
{
  if (args.Positional.size() == count) return;
  Fail(QStringLiteral("Invalid syntax: %1 takes %2 argument(s) besides its switches, not \"%3\". Try elant-reg --help.")
           .arg(QLatin1String(verb))
           .arg(count)
           .arg(args.Positional.join(QLatin1Char(' '))));
}

// The value name chosen by /v NAME or /ve, if any.
std::optional<QString> ValueNameOf(const TArgs& args)
{
  // There are three outcomes: nullopt when no value was chosen, an empty string for the default
  // value, and otherwise the given name. An empty name after /v therefore means the same as /ve.
  if (args.Has("v") && args.Has("ve")) Fail(QStringLiteral("Invalid syntax: /v and /ve together."));
  if (args.Has("ve")) return QString();
  if (!args.Has("v")) return std::nullopt;
  const QString name = args.Value("v");
  if (name.size() > MaxValueNameLen)
    Fail(QStringLiteral("Invalid value name: longer than %1 characters.").arg(MaxValueNameLen));
  return name;
}

// Fails with the store's message for a result other than success. A write refused on a root
// this user may not change says which file and what to do, after the Windows wording.
void CheckStore(LONG result, HKEY writtenRoot = 0)
{
  // Success returns quietly, so a call can be wrapped directly. Callers that only read leave
  // writtenRoot at 0 and get the general message at the end even when access is denied.
  if (result == ERROR_SUCCESS) return;
  if (result == ERROR_FILE_NOT_FOUND)
    Fail(QStringLiteral("The system was unable to find the specified registry key or value."));
  if (result == ERROR_ACCESS_DENIED && writtenRoot && !RootWritable(writtenRoot)) {
    const QString file = RootFilePath(writtenRoot);
    // Tested before the read-only wordings, since a folder that belongs to another user needs a
    // different explanation from a file that cannot be written.
    if (!RootFolderTrusted(writtenRoot))
      Fail(QStringLiteral("%1 (%2 belongs to another user; your settings are not kept there)")
               .arg(RegErrorMessage(result), RootFolder(writtenRoot)));
    // The user's own root gets no advice to run as root; that hint is kept for the other roots.
    if (writtenRoot == HKEY_CURRENT_USER)
      Fail(QStringLiteral("%1 (%2 is read-only for this user)").arg(RegErrorMessage(result), file));
    Fail(QStringLiteral("%1 (%2 is read-only for this user; run as root to change machine-wide settings)")
             .arg(RegErrorMessage(result), file));
  }
  Fail(WithStoreDetail(RegErrorMessage(result), RegLastErrorDetail()));
}

// The flush puts the question on screen before the read blocks. Anything but y or yes in either
// case counts as no, including an empty line and the end of the input.
bool Confirm(QTextStream& out, QTextStream& in, const QString& question)
{
  out << question << " (Yes/No)? " << Qt::flush;
  const QString answer = in.readLine().trimmed().toLower();
  return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

QString TypeName(DWORD type)
{
  switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_DWORD_BIG_ENDIAN: return QStringLiteral("REG_DWORD_BIG_ENDIAN");
    case REG_LINK: return QStringLiteral("REG_LINK");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QStringLiteral("REG_UNKNOWN(%1)").arg(type);
  }
}

// Compares against TypeName, so the names accepted are spelled as query prints them. REG_LINK and
// REG_DWORD_BIG_ENDIAN can be printed but are not accepted here. On false, type keeps its former
// value.
bool TypeFromName(const QString& name, DWORD& type)
{
  for (const DWORD t : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE})
    if (name.compare(TypeName(t), Qt::CaseInsensitive) == 0) {
      type = t;
      return true;
    }
  return false;
}

// Starts at the last byte, the most significant one. F4 01 00 00 goes 0, 0, 1, then 1 << 8 | F4 =
// 0x1F4, which is 500. More than 8 bytes would lose the high ones; DataText passes exactly 4 or 8.
uint64_t LittleEndianNumber(const QByteArray& data)
{
  uint64_t value = 0;
  for (qsizetype i = data.size() - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(data[i]);
  return value;
}

QString DataText(const TRegFileValue& value)
{
  switch (value.Type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return RegDataToString(value.Data);
    case REG_MULTI_SZ: {
      QStringList strings;
      qsizetype pos = 0;
      // pos counts bytes and s.size() counts 16-bit characters, hence the doubling, with one more
      // character for the terminator. For the strings ab and c, pos goes 0, 6, 10, where an empty
      // string ends the list. The result ab\0c uses add's default separator.
      while (pos + 1 < value.Data.size()) {
        const QString s = RegDataToString(value.Data.mid(pos));
        if (s.isEmpty()) break;
        strings << s;
        pos += (s.size() + 1) * 2;
      }
      return strings.join(QStringLiteral("\\0"));
    }
    case REG_DWORD:
    case REG_QWORD:
      // A number whose data has the wrong length is not forced into a number: it falls through and
      // is shown as plain hexadecimal bytes.
      if (value.Data.size() == (value.Type == REG_DWORD ? 4 : 8))
        return QStringLiteral("0x") + QString::number(LittleEndianNumber(value.Data), 16);
      [[fallthrough]];
    default: return QString::fromLatin1(value.Data.toHex().toUpper());
  }
}

// Prints the heading even when no value matches only, so query /s /v lists sections without the
// value too. Value names are compared without regard to case.
void PrintKey(QTextStream& out, const TRegFileKey& key, const std::optional<QString>& only)
{
  out << RegFileKeyName(key.Root, key.Path) << "\n";
  for (const TRegFileValue& value : key.Values) {
    if (only && value.Name.compare(*only, Qt::CaseInsensitive) != 0) continue;
    const QString name = value.Name.isEmpty() ? QStringLiteral("(Default)") : value.Name;
    out << "    " << name << "    " << TypeName(value.Type) << "    " << DataText(value) << "\n";
  }
  out << "\n";
}

// An open key of the store, closed when it goes out of scope. The tool works on the store's
// registry functions alone; a write refused on a root this user may not change says so.
class TOpenKey {
public:
  TOpenKey(const TKeyName& key, REGSAM access, bool create = false)
  {
    const LONG result = create ? RegCreateKeyExW(key.Root, key.Path, 0, access, &FKey)
                               : RegOpenKeyExW(key.Root, key.Path, 0, access, &FKey);
    // The bits KEY_WRITE shares with KEY_READ are masked out, so opening with KEY_READ passes no
    // root and a refusal is not reported as a failed write. When this throws, the destructor does
    // not run, so it closes just keys that were opened.
    CheckStore(result, (access & KEY_WRITE & ~KEY_READ) ? key.Root : 0);
  }
  ~TOpenKey() { RegCloseKey(FKey); }
  // A copy would hold the same handle and close it a second time.
  TOpenKey(const TOpenKey&) = delete;
  TOpenKey& operator=(const TOpenKey&) = delete;
  HKEY Handle() const { return FKey; }

private:
  HKEY FKey = 0;
};

// The key's section and, with wholeTree, its whole tree; without, one empty section per sub-key.
TRegFileContent ExportTree(const TKeyName& key, bool wholeTree = true)
{
  const TOpenKey open(key, KEY_READ);
  TRegFileContent content;
  CheckStore(RegExportTree(open.Handle(), content, wholeTree));
  return content;
}

int Query(const TArgs& args, QTextStream& out)
{
  ExpectArguments(args, 1, "query");
  const TKeyName key = ParseKeyName(args.Positional[0]);
  const std::optional<QString> only = ValueNameOf(args);
  // Without /s only the key itself and its sub-keys' names are read.
  const TRegFileContent content = ExportTree(key, args.Has("s"));
  // The value is looked for before anything is printed, so a missing one gives the error alone,
  // with no key heading ahead of it.
  if (only) {
    bool found = false;
    for (const TRegFileKey& section : content) {
      for (const TRegFileValue& value : section.Values) found |= value.Name.compare(*only, Qt::CaseInsensitive) == 0;
      // Without /s the first section, the key's own, decides; the rest are empty sections that
      // merely name sub-keys.
      if (!args.Has("s")) break;
    }
    if (!found) CheckStore(ERROR_FILE_NOT_FOUND);
  }
  out << "\n";
  if (args.Has("s")) {
    for (const TRegFileKey& section : content) PrintKey(out, section, only);
    return 0;
  }
  PrintKey(out, content.front(), only);
  if (only) return 0;
  // Starts after the first section, which PrintKey has just shown, and lists the sub-keys by name.
  for (auto section = content.begin() + 1; section != content.end(); ++section)
    out << RegFileKeyName(section->Root, section->Path) << "\n";
  return 0;
}

// Decimal digits, or 0x (either case) followed by hexadecimal digits, and nothing else: no sign,
// no blank, no second prefix. False as well when the number needs more than bits.
bool ParseNumber(const QString& text, int bits, uint64_t& value)
{
  const bool hex = text.size() > 1 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
  const QStringView digits = QStringView(text).mid(hex ? 2 : 0);
  const unsigned base = hex ? 16 : 10;
  const uint64_t limit = bits == 64 ? UINT64_MAX : UINT32_MAX;
  // Refuses an empty text as well as a bare 0x, which has nothing left after its prefix.
  if (digits.isEmpty()) return false;
  value = 0;
  for (const QChar c : digits) {
    const char16_t u = c.unicode();
    // Starting at base marks a character that is no digit at all; a letter in a decimal number
    // gets 10 or more. The single test digit >= base below refuses both.
    unsigned digit = base;
    if (u >= u'0' && u <= u'9')
      digit = u - u'0';
    else if (u >= u'a' && u <= u'f')
      digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
      digit = u - u'A' + 10;
    // Tests for overflow before multiplying. With 32 bits, 4294967295 passes: 429496729 is not
    // above (limit - 5) / 10 = 429496729. For 4294967296 the bound is (limit - 6) / 10 =
    // 429496728, so the last digit is refused.
    if (digit >= base || value > (limit - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

// Turns the /d text into the bytes stored for the type, the reverse of DataText, and fails on text
// that does not fit. An absent /d arrives as empty text and gives 0 for the number types.
QByteArray ValueData(DWORD type, const QString& text, const QString& separator)
{
  switch (type) {
    case REG_DWORD:
    case REG_QWORD: {
      const int bits = type == REG_DWORD ? 32 : 64;
      uint64_t number = 0;
      if (!text.isEmpty() && !ParseNumber(text, bits, number))
        Fail(QStringLiteral("Invalid data for %1: \"%2\" (a decimal or 0x hexadecimal number of %3 bits expected).")
                 .arg(TypeName(type), text.left(40))
                 .arg(bits));
      QByteArray data;
      // Lowest byte first, whatever the machine's own byte order: 500 as REG_DWORD becomes F4 01
      // 00 00.
      for (int i = 0; i < bits / 8; ++i) data += static_cast<char>(number >> (8 * i) & 0xFF);
      return data;
    }
    case REG_BINARY: {
      const QByteArray hex = text.toLatin1();
      for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
          Fail(QStringLiteral("Invalid data for REG_BINARY: hexadecimal digits expected."));
      if (hex.size() % 2 != 0 || text.size() != hex.size())
        Fail(QStringLiteral("Invalid data for REG_BINARY: an odd number of digits."));
      return QByteArray::fromHex(hex);
    }
    case REG_MULTI_SZ: {
      if (separator.isEmpty()) Fail(QStringLiteral("Invalid syntax: /s needs a separator."));
      QByteArray data;
      if (!text.isEmpty())
        for (const QString& s : text.split(separator)) {
          // An empty string would read back as the end of the list and hide the strings after it.
          // A separator at either end of the text, or two in a row, is refused for this reason.
          if (s.isEmpty()) Fail(QStringLiteral("Invalid data for REG_MULTI_SZ: an empty string."));
          data += StringToRegData(s);
        }
      // One 16-bit zero closes the list. Empty text gives these two bytes alone, an empty list.
      data.append(2, '\0');
      return data;
    }
    case REG_NONE: return text.isEmpty() ? QByteArray() : StringToRegData(text);
    default: return StringToRegData(text);
  }
}

int Add(const TArgs& args, QTextStream& out, QTextStream& in)
{
  ExpectArguments(args, 1, "add");
  const TKeyName key = ParseKeyName(args.Positional[0]);
  const std::optional<QString> name = ValueNameOf(args);
  DWORD type = REG_SZ;
  if (args.Has("t") && !TypeFromName(args.Value("t"), type))
    Fail(QStringLiteral("Invalid type \"%1\".").arg(args.Value("t")));
  if (!name && (args.Has("t") || args.Has("d"))) Fail(QStringLiteral("Invalid syntax: /t and /d need /v NAME or /ve."));
  // Converted before the question and before the key is created, so bad data leaves no new key
  // behind.
  const QByteArray data = ValueData(type, args.Value("d"), args.Has("s") ? args.Value("s") : QStringLiteral("\\0"));

  if (name && !args.Has("f")) {
    // Asking before anything is created, so a "No" changes nothing.
    HKEY existing = 0;
    const bool exists = RegOpenKeyExW(key.Root, key.Path, 0, KEY_READ, &existing) == ERROR_SUCCESS &&
                        RegQueryValueExW(existing, *name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(existing);
    if (exists &&
        !Confirm(
            out, in,
            QStringLiteral("Value %1 exists, overwrite").arg(name->isEmpty() ? QStringLiteral("(Default)") : *name)))
      Fail(QStringLiteral("The operation was cancelled."));
  }
  // Creates the key if it is missing. With neither /v nor /ve that is all the command does, and no
  // value is written.
  const TOpenKey open(key, KEY_ALL_ACCESS, true);
  if (name)
    CheckStore(RegSetValueExW(open.Handle(), *name, type, reinterpret_cast<const uint8_t*>(data.constData()),
                              static_cast<DWORD>(data.size())),
               key.Root);
  out << "The operation completed successfully.\n";
  return 0;
}

int Delete(const TArgs& args, QTextStream& out, QTextStream& in)
{
  ExpectArguments(args, 1, "delete");
  const TKeyName key = ParseKeyName(args.Positional[0]);
  const std::optional<QString> name = ValueNameOf(args);
  if (name && args.Has("va")) Fail(QStringLiteral("Invalid syntax: /va with /v or /ve."));
  // Opened before any question, so a missing key or a refused write is reported without asking the
  // user first.
  const TOpenKey open(key, KEY_ALL_ACCESS);
  if (name || args.Has("va")) {
    QStringList names;
    if (name) {
      CheckStore(RegQueryValueExW(open.Handle(), *name, nullptr, nullptr, nullptr));
      names << *name;
    } else {
      TRegFileContent content;
      CheckStore(RegExportTree(open.Handle(), content, false));
      // The names are collected before the first deletion, so the list is not being read while
      // values disappear from it.
      for (const TRegFileValue& value : content.front().Values) names << value.Name;
    }
    if (!args.Has("f") &&
        !Confirm(out, in,
                 QStringLiteral("Delete the registry value%1 in %2").arg(names.size() == 1 ? "" : "s", key.Text())))
      Fail(QStringLiteral("The operation was cancelled."));
    // Stops at the first failure; with /va, values deleted before it stay deleted.
    for (const QString& n : names) CheckStore(RegDeleteValueW(open.Handle(), n), key.Root);
  } else {
    // Applies to deleting a whole key only: values directly in a root can still be removed with
    // /v, /ve or /va.
    if (key.Path.isEmpty()) Fail(QStringLiteral("A root key cannot be deleted."));
    if (!args.Has("f") && !Confirm(out, in, QStringLiteral("Permanently delete the registry key %1").arg(key.Text())))
      Fail(QStringLiteral("The operation was cancelled."));
    CheckStore(RegDeleteTreeW(key.Root, key.Path), key.Root);
  }
  out << "The operation completed successfully.\n";
  return 0;
}

int Export(const TArgs& args, QTextStream& out, QTextStream& in)
{
  ExpectArguments(args, 2, "export");
  const TKeyName key = ParseKeyName(args.Positional[0]);
  const QString fileName = args.Positional[1];
  // Read before the overwrite question, so a key that cannot be opened ends the command without
  // asking and without touching the file.
  const TRegFileContent content = ExportTree(key);
  if (QFileInfo::exists(fileName) && !args.Has("y") &&
      !Confirm(out, in, QStringLiteral("File %1 already exists. Overwrite").arg(fileName)))
    Fail(QStringLiteral("The operation was cancelled."));
  // Checked before WriteWholeFile, so content that cannot be expressed in the format leaves an
  // existing file as it is.
  if (const QString why = RegFileUnwritable(content); !why.isEmpty())
    Fail(QStringLiteral("Cannot export %1: %2. Nothing was written.").arg(key.Text(), why));
  if (const QString why = WriteWholeFile(fileName, EncodeRegFile(FormatRegFile(content))); !why.isEmpty())
    Fail(QStringLiteral("Cannot write %1: %2. Nothing was written.").arg(fileName, why));
  out << "The operation completed successfully.\n";
  return 0;
}

int Import(const TArgs& args, QTextStream& out)
{
  // Far beyond any settings export; a bigger file is a mistake, not data.
  constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
  ExpectArguments(args, 1, "import");
  const QString fileName = args.Positional[0];
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly) || QFileInfo(fileName).isDir())
    Fail(QStringLiteral("Cannot read %1: %2")
             .arg(fileName, QFileInfo(fileName).isDir() ? QStringLiteral("it is a folder") : file.errorString()));
  // Counted as read: a device or pipe has no size to check beforehand.
  QByteArray bytes;
  for (char chunk[65536];;) {
    const qint64 n = file.read(chunk, sizeof chunk);
    if (n < 0) Fail(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    if (n == 0) break;
    // Tested before appending, so bytes never grows past the limit: 64 * 1024 * 1024 is 67108864
    // bytes, and >> 20 turns it back into 64 for the message.
    if (bytes.size() + n > MaxFileSize)
      Fail(QStringLiteral("%1 is too large for a registry export file (more than %2 MB). Nothing was changed.")
               .arg(fileName)
               .arg(MaxFileSize >> 20));
    bytes.append(chunk, n);
  }
  TRegFileError error;
  std::vector<HKEY> roots;
  const LONG imported = RegImportFile(bytes, error, &roots);
  // A fault in the file is reported through error and comes first; a refusal by the store is
  // reported through imported, handled below. A line number is shown when it is above 0.
  if (!error.Message.isEmpty()) {
    if (error.Line > 0)
      Fail(QStringLiteral("%1, line %2: %3. Nothing was changed.").arg(fileName).arg(error.Line).arg(error.Message));
    Fail(QStringLiteral("%1: %2. Nothing was changed.").arg(fileName, error.Message));
  }
  // Finds a root the user may not change, so that CheckStore can name its file. If a file holds
  // HKLM and HKCU keys and just HKLM is read-only, the message names HKLM's file. After a
  // successful import CheckStore returns at once and the loop has no effect.
  for (const HKEY root : roots)
    if (!RootWritable(root)) CheckStore(imported, root);
  CheckStore(imported);
  out << "The operation completed successfully.\n";
  return 0;
}

}  // namespace

// The one place where failures become output and an exit status: 0 on success, 1 otherwise. args
// holds the operation first, without the program name; in supplies the answers to Confirm.
int RunRegTool(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream& in)
{
  try {
    if (args.isEmpty()) Fail(QStringLiteral("No operation given. Try elant-reg --help."));
    const QString verb = args[0].toLower();
    const QStringList rest = args.mid(1);
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("/?")) {
      out << Usage;
      return 0;
    }
    if (verb == QLatin1String("--version")) {
      out << "elant-reg (Echolant) " ELANT_VERSION "\n";
      return 0;
    }
    // Each command names its own switches, flags first and then those that take a value. The same
    // letter can differ: /s is a flag for query but takes a separator for add.
    if (verb == QLatin1String("query")) return Query(ParseArgs(rest, {"ve", "s"}, {"v"}), out);
    if (verb == QLatin1String("add")) return Add(ParseArgs(rest, {"ve", "f"}, {"v", "t", "d", "s"}), out, in);
    if (verb == QLatin1String("delete")) return Delete(ParseArgs(rest, {"ve", "va", "f"}, {"v"}), out, in);
    if (verb == QLatin1String("export")) return Export(ParseArgs(rest, {"y"}, {}), out, in);
    if (verb == QLatin1String("import")) return Import(ParseArgs(rest, {}, {}), out);
    Fail(QStringLiteral("Unknown operation \"%1\". Try elant-reg --help.").arg(args[0]));
  } catch (const EToolError& e) {
    // Pushes out what was already written, such as an unanswered question, before the error line,
    // so the two keep their order when both streams go to one terminal. EToolError does not derive
    // from std::exception and so needs this handler of its own.
    out.flush();
    err << "ERROR: " << e.Message << "\n";
    return 1;
  } catch (const std::exception& e) {
    // Nothing the store throws is expected here; whatever it is still ends the command with one line.
    out.flush();
    err << "ERROR: " << e.what() << "\n";
    return 1;
  }
}
