/*
 * Carries out the elant-history commands, which query, export, import and prune the request
 * history. RunHistoryTool parses the arguments, has Expect refuse what the command does not take,
 * and calls the command's function, which opens the database and writes its result. Failures
 * travel as EToolError, thrown by Fail; database errors are reworded into it on the way up, and
 * RunHistoryTool turns it into one line on the error stream and status 1.
 */
#include "HistoryTool.h"

#include "history/HistoryDb.h"
#include "history/HistoryExport.h"
#include "history/HistoryImport.h"
#include "history/HistoryOutages.h"
#include "history/HistoryPathQuery.h"
#include "history/HistoryPathText.h"
#include "history/HistoryPrune.h"
#include "history/HistoryQuery.h"
#include "history/HistorySettings.h"
#include "history/HistoryStats.h"
#include "history/HistoryTime.h"
#include "history/RecordCsv.h"
#include "settings/RegStoreError.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ELANT_VERSION
#error "ELANT_VERSION must be defined by the build (the CMake project version)"
#endif

namespace {

const char* const Usage = R"(Usage:
  elant-history hosts
  elant-history stats HOST [--since T] [--until T]
  elant-history outages HOST [--since T] [--until T]
  elant-history export HOST [--since T] [--until T] [-o FILE]
  elant-history path HOST [--since T] [--until T] [--table]
  elant-history routes HOST [--since T] [--until T]
  elant-history import FILE
  elant-history prune --older-than DAYS
  elant-history --help
  elant-history --version

Reads the history that elant keeps of every request: $ELANT_HISTORY_DB when set, else
$XDG_DATA_HOME/elant/history.db (~/.local/share/elant/history.db).

T is ISO 8601, in UTC with a Z (2026-12-15T08:00:00Z) or local time without one
(2026-12-15T08:00:00), or relative to now: -90m, -24h, -7d (also s for seconds).
A range holds the requests sent at or after --since and before --until.

hosts     each host with history: host, first and last request (UTC), requests; tab-separated
          (a host with a tab, line break or other control character in double quotes, escaped)
stats     key=value lines: requests, lost, lost_percent, average_ms, median_ms, p95_ms, max_ms,
          jitter_ms
outages   one line per outage: start, end (UTC), seconds, requests lost; tab-separated
export    the requests as elant --record writes them, to standard output or FILE (- for
          standard output; a FIFO or a character device is written into, a regular file
          replaced whole)
path      the hop table of the host's path trace over the rounds begun in the range: key=value
          lines rounds, hops, reached, path_lost_percent, then one line per hop: hop, addresses
          (each with @share% when several answered), sent, lost, lost_percent, last_ms,
          average_ms, best_ms, worst_ms, stddev_ms, jitter_ms, rate_limited (1: the router limits
          its own answers; not loss on the path); with --table, as a table
routes    one line per route change of the host's path: time (UTC), hop, the addresses before,
          the addresses after; tab-separated
import    a record file; requests already in the history are not added again
prune     deletes requests older than DAYS days

Exit status: 0 on success, 1 on any failure (with one line on standard error).
)";

// Unrelated to ERegStoreError, so the handlers for database errors let it pass on its way to
// RunHistoryTool, where it is caught.
struct EToolError {
  QString Message;
};

// Being noreturn, it can end a path of a function that must return a value, as in OpenHistory.
[[noreturn]] void Fail(const QString& message)
{
  throw EToolError{message};
}

// Positional[0] is the command word itself, so a host or file name is Positional[1]. An option
// that was not given stays without a value, which differs from one given as an empty text.
struct TArgs {
  QStringList Positional;
  std::optional<QString> Since, Until, Output, OlderThan;
  bool Table = false;
};

// Sorts the arguments without regard to the command: options may stand before or after the
// positional ones, and Expect decides later whether the command takes them.
TArgs ParseArgs(const QStringList& args)
{
  TArgs parsed;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Points at the field of parsed that receives the next argument; it stays null for anything
    // that is not an option with a value.
    std::optional<QString>* target = nullptr;
    if (arg == QLatin1String("--table")) {
      parsed.Table = true;
      continue;
    }
    if (arg == QLatin1String("--since"))
      target = &parsed.Since;
    else if (arg == QLatin1String("--until"))
      target = &parsed.Until;
    else if (arg == QLatin1String("-o") || arg == QLatin1String("--output"))
      target = &parsed.Output;
    else if (arg == QLatin1String("--older-than"))
      target = &parsed.OlderThan;
    if (!target) {
      // A lone "-" and a dash followed by a digit, such as -5, count as positional; -x and --foo
      // are refused. The size is tested first because arg[1] must exist.
      if (arg.startsWith(QLatin1String("--")) || (arg.startsWith(u'-') && arg.size() > 1 && !arg[1].isDigit()))
        Fail(QStringLiteral("Unknown option %1. Try elant-history --help.").arg(arg));
      parsed.Positional << arg;
      continue;
    }
    if (target->has_value()) Fail(QStringLiteral("%1 is given twice.").arg(arg));
    // The value is taken without looking at its first character, so that --since -24h works.
    if (++i >= args.size()) Fail(QStringLiteral("%1 needs a value.").arg(arg));
    *target = args[i];
  }
  return parsed;
}

// The count includes the command word: 1 for hosts, 2 for stats HOST. The three flags say which
// options the command takes, and one given without leave is refused rather than ignored.
void Expect(const TArgs& args, qsizetype count, const QString& verb, bool range, bool output, bool olderThan)
{
  if (args.Positional.size() != count)
    Fail(QStringLiteral("%1 takes %2 argument(s), not \"%3\". Try elant-history --help.")
             .arg(verb)
             .arg(count)
             .arg(args.Positional.join(u' ')));
  if (!range && (args.Since || args.Until)) Fail(QStringLiteral("%1 takes no --since or --until.").arg(verb));
  if (!output && args.Output) Fail(QStringLiteral("%1 takes no -o.").arg(verb));
  if (!olderThan && args.OlderThan) Fail(QStringLiteral("%1 takes no --older-than.").arg(verb));
  if (args.Table && verb != QLatin1String("path")) Fail(QStringLiteral("%1 takes no --table.").arg(verb));
}

// Returns the value of open when the option was not given, which lets RangeOf leave that side of
// the range unbounded.
int64_t TimeOf(const std::optional<QString>& text, const char* option, int64_t open)
{
  if (!text) return open;
  int64_t ms = 0;
  if (!ParseTimeArgument(*text, NowUnixMs(), ms))
    Fail(QStringLiteral("%1 \"%2\" is not a time: use ISO 8601 (2026-12-15T08:00:00Z) or -90m, -24h, -7d.")
             .arg(QLatin1String(option), *text));
  return ms;
}

// Opens the database without creating it, so asking about a history that was never written gets a
// message of its own.
THistoryDb OpenHistory()
{
  const QString path = HistoryDbPath();
  try {
    return THistoryDb(path, THistoryDb::om_Existing);
  } catch (const ERegStoreError& e) {
    if (e.Code() == ERROR_FILE_NOT_FOUND)
      Fail(QStringLiteral("There is no history yet (%1 does not exist).").arg(path));
    Fail(QStringLiteral("Cannot open the history %1: %2.").arg(path, HistoryErrorText(e)));
  }
}

// The end is exclusive, so equal bounds could hold no request and are refused like reversed ones.
void RangeOf(const TArgs& args, int64_t& since, int64_t& until)
{
  since = TimeOf(args.Since, "--since", INT64_MIN);
  until = TimeOf(args.Until, "--until", INT64_MAX);
  if (since >= until) Fail(QStringLiteral("--since must come before --until."));
}

// The host's requests in the range; fails for a host without any history.
THistoryRange HostRange(THistoryDb& db, const TArgs& args)
{
  int64_t since = 0, until = 0;
  RangeOf(args, since, until);
  const QString host = args.Positional[1];
  // Tested apart from the range, so a known host without requests in the range is not taken for an
  // unknown one.
  if (!HostKnown(db, host)) Fail(QStringLiteral("There is no history of %1.").arg(host));
  return LoadRange(db, host, since, until);
}

// A host name as one field of a tab-separated line: as it is, or, when it holds a tab, a line
// break or another control character, or begins with a quote, in double quotes with \t, \n, \r,
// \\, \" and \xHH for the other control characters, so that every host is one line of four
// fields.
QString HostField(const QString& host)
{
  const bool plain = !host.startsWith(u'"') && std::none_of(host.begin(), host.end(), [](QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
  });
  // A backslash or a quote further inside does not call for quoting: a\b is written as it is. Once
  // a tab forces the quotes, the same backslash is doubled, so that it cannot be read as the start
  // of an escape.
  if (plain) return host;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : host) {
    if (c == u'\t')
      quoted += QStringLiteral("\\t");
    else if (c == u'\n')
      quoted += QStringLiteral("\\n");
    else if (c == u'\r')
      quoted += QStringLiteral("\\r");
    else if (c == u'\\' || c == u'"')
      quoted += QStringLiteral("\\") + c;
    else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      quoted += c;
  }
  return quoted + u'"';
}

void Hosts(QTextStream& out)
{
  if (!QFile::exists(HistoryDbPath())) return;  // no history yet: no hosts
  THistoryDb db = OpenHistory();
  for (const THistoryHost& host : LoadHosts(db))
    out << HostField(host.Host) << '\t' << IsoUtcTextFromMs(host.FirstMs) << '\t' << IsoUtcTextFromMs(host.LastMs)
        << '\t' << host.Requests << '\n';
}

void Stats(const TArgs& args, QTextStream& out)
{
  THistoryDb db = OpenHistory();
  const THistoryRange range = HostRange(db, args);
  for (const QString& line : StatsLines(ComputeStats(range.Samples))) out << line << '\n';
}

void Outages(const TArgs& args, QTextStream& out)
{
  THistoryDb db = OpenHistory();
  const THistoryRange range = HostRange(db, args);
  // Three decimals keep the milliseconds of the outage's length.
  for (const THistoryOutage& outage : FindOutages(range))
    out << IsoUtcTextFromMs(outage.StartMs) << '\t' << IsoUtcTextFromMs(outage.EndMs) << '\t'
        << QString::number(outage.Seconds(), 'f', 3) << '\t' << outage.Lost << '\n';
}

// Fails for a host whose path was never traced.
void ExpectPathHistory(THistoryDb& db, const QString& host)
{
  if (!PathHostKnown(db, host)) Fail(QStringLiteral("There is no path history of %1.").arg(host));
}

// Does not go through HostRange, because whether a host has path history is a separate question,
// answered by PathHostKnown. The rounds in the range are reduced to books, from which either
// output form is made.
void Path(const TArgs& args, QTextStream& out)
{
  THistoryDb db = OpenHistory();
  int64_t since = 0, until = 0;
  RangeOf(args, since, until);
  const QString& host = args.Positional[1];
  ExpectPathHistory(db, host);
  const TPathBooks books = BooksOfRounds(LoadPathRange(db, host, since, until).Rounds);
  for (const QString& line : args.Table ? PathTableLines(books) : PathKeyValueLines(books)) out << line << '\n';
}

// Has the same checks in the same order as Path: first the range, then whether the host was ever
// traced.
void Routes(const TArgs& args, QTextStream& out)
{
  THistoryDb db = OpenHistory();
  int64_t since = 0, until = 0;
  RangeOf(args, since, until);
  const QString& host = args.Positional[1];
  ExpectPathHistory(db, host);
  for (const THistoryRouteChange& change : LoadRouteChanges(db, host, since, until))
    out << IsoUtcTextFromMs(change.TimeMs) << '\t' << change.Hop << '\t' << change.Before << '\t' << change.After
        << '\n';
}

// Writes the export into what is open on fd, which it leaves open.
void ExportToDescriptor(const THistoryRange& range, int fd, const QString& name)
{
  QFile file;
  // Unbuffered, so that a failed write shows while ExportCsv runs and not when the file object
  // goes away, where nobody would see it. DontCloseHandle leaves the descriptor to the caller.
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle) ||
      !ExportCsv(range, file))
    Fail(QStringLiteral("Cannot write %1: %2.").arg(name, file.errorString()));
}

void Export(const TArgs& args, QTextStream& out)
{
  THistoryDb db = OpenHistory();
  // The range is loaded before the target is looked at, so an unknown host or a bad time leaves an
  // existing file as it was.
  const THistoryRange range = HostRange(db, args);
  // The export goes straight to the descriptor, so text still waiting in the stream has to leave
  // first to keep the order.
  out.flush();
  const bool toStdOut = !args.Output || *args.Output == QLatin1String("-");
  struct stat target {};
  const QByteArray name = toStdOut ? QByteArray() : QFile::encodeName(*args.Output);
  // stat follows symbolic links, so a link to a FIFO is treated as a FIFO.
  const bool exists = !toStdOut && ::stat(name.constData(), &target) == 0;
  // Standard output, however it is named (-, /dev/stdout, /proc/self/fd/1): written into.
  struct stat stdOut {};
  // The same device and inode mean the same file. With -o /dev/stdout and standard output
  // redirected to a regular file, the code further down would otherwise replace that file instead
  // of writing into it.
  if (toStdOut || (exists && ::fstat(STDOUT_FILENO, &stdOut) == 0 && stdOut.st_dev == target.st_dev &&
                   stdOut.st_ino == target.st_ino)) {
    ExportToDescriptor(range, STDOUT_FILENO, toStdOut ? QStringLiteral("the standard output") : *args.Output);
    return;
  }
  // A pipe or a device is written into as it is, never replaced by a file.
  if (exists && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))) {
    // There is no O_CREAT or O_TRUNC, as the target exists and has no content to cut. O_NOCTTY
    // keeps a terminal from becoming the controlling one. Opening a FIFO waits until a reader has
    // opened it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Fail(QStringLiteral("Cannot write %1: %2.").arg(*args.Output, QString::fromLocal8Bit(strerror(errno))));
    ExportToDescriptor(range, fd, *args.Output);
    ::close(fd);
    return;
  }
  // This refuses directories, sockets and block devices; a name that does not exist yet goes on
  // and becomes a new file.
  if (exists && !S_ISREG(target.st_mode))
    Fail(QStringLiteral("Cannot write %1: it is neither a regular file, a FIFO nor a character device.")
             .arg(*args.Output));
  // A file appears whole or not at all.
  QSaveFile file(*args.Output);
  if (!file.open(QIODevice::WriteOnly))
    Fail(QStringLiteral("Cannot write %1: %2.").arg(*args.Output, file.errorString()));
  // QSaveFile writes to a temporary file, and commit puts it in place. When either step fails,
  // Fail throws, the temporary file is dropped and a previous file keeps its content.
  if (!ExportCsv(range, file) || !file.commit())
    Fail(QStringLiteral("Cannot write %1: %2.").arg(*args.Output, file.errorString()));
}

// The one command that creates the database when it is missing. It catches database errors itself,
// since the handler in RunHistoryTool would report a failed read where a write failed.
void Import(const TArgs& args, QTextStream& out)
{
  const QString path = HistoryDbPath();
  try {
    THistoryDb db(path, THistoryDb::om_Create);
    const THistoryImportResult result = ImportCsv(db, args.Positional[1]);
    out << "added=" << result.Added << '\n' << "already_present=" << result.AlreadyPresent << '\n';
  } catch (const EHistoryImportError& e) {
    Fail(e.Message);
  } catch (const ERegStoreError& e) {
    Fail(QStringLiteral("Cannot write the history %1: %2.").arg(path, HistoryErrorText(e)));
  }
}

void Prune(const TArgs& args, QTextStream& out)
{
  bool ok = false;
  const int days = args.OlderThan ? args.OlderThan->toInt(&ok) : 0;
  // Comes before the test of ok, which is also false when the option is missing, so that each case
  // gets its own message.
  if (!args.OlderThan) Fail(QStringLiteral("prune needs --older-than DAYS."));
  // toInt also fails on a number too large for an int. 0 is accepted and puts the limit at the
  // present moment.
  if (!ok || days < 0)
    Fail(QStringLiteral("--older-than takes a whole number of days, not \"%1\".").arg(*args.OlderThan));
  // Without a database there is nothing to delete, which counts as success here, whereas
  // OpenHistory would fail.
  if (!QFile::exists(HistoryDbPath())) {
    out << "deleted=0\n";
    return;
  }
  THistoryDb db = OpenHistory();
  try {
    // The cast comes before the multiplication because the product outgrows a 32-bit int from 25
    // days on: 25 * 86400 * 1000 is 2160000000.
    out << "deleted=" << PruneHistory(db, NowUnixMs() - static_cast<int64_t>(days) * 86400 * 1000) << '\n';
  } catch (const ERegStoreError& e) {
    Fail(QStringLiteral("Cannot prune the history: %1.").arg(HistoryErrorText(e)));
  }
}

}  // namespace

// Tries the relative form first, then ISO 8601, and sets ms only on success. With nowMs 10000000,
// -90m gives 10000000 - 90 * 60000 = 4600000.
bool ParseTimeArgument(const QString& text, int64_t nowMs, int64_t& ms)
{
  // Nine digits at most keep the arithmetic in range: 999999999 days are about 8.6e16 ms, far
  // below the limit of int64_t.
  static const QRegularExpression relative(QStringLiteral("^-([0-9]{1,9})([smhd])$"));
  if (const QRegularExpressionMatch match = relative.match(text); match.hasMatch()) {
    const int64_t count = match.captured(1).toLongLong();
    const QChar unit = match.captured(2)[0];
    const int64_t unitMs = unit == u's' ? 1000 : unit == u'm' ? 60000 : unit == u'h' ? 3600000 : 86400000;
    ms = nowMs - count * unitMs;
    return true;
  }
  // ISO 8601: Qt reads a Z or an offset as such, and a time without either as local time.
  QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  // Qt would read a bare date such as 2026-12-15 as midnight; requiring the T refuses it.
  if (!dt.isValid() || !text.contains(u'T')) return false;
  ms = dt.toMSecsSinceEpoch();
  return true;
}

// The inner try rewords database errors by calling Fail, whose exception then reaches the outer
// handler, so both kinds of failure leave by the same way.
int RunHistoryTool(const QStringList& args, QTextStream& out, QTextStream& err)
{
  try {
    if (args.isEmpty()) Fail(QStringLiteral("No command given. Try elant-history --help."));
    const QString& verb = args[0];
    // Help and version are recognised only as the first argument, and are answered before any
    // parsing or access to the database.
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h")) {
      out << Usage;
      return 0;
    }
    if (verb == QLatin1String("--version")) {
      out << "elant-history " << ELANT_VERSION << '\n';
      return 0;
    }
    // Runs before the command word is looked up, so a bad option is reported even when the command
    // is unknown too.
    const TArgs parsed = ParseArgs(args);
    try {
      if (verb == QLatin1String("hosts")) {
        // In each branch Expect runs before the command, so wrong usage is reported without
        // opening the database, and the command may rely on Positional[1] where the count is 2.
        Expect(parsed, 1, verb, false, false, false);
        Hosts(out);
      } else if (verb == QLatin1String("stats")) {
        Expect(parsed, 2, verb, true, false, false);
        Stats(parsed, out);
      } else if (verb == QLatin1String("outages")) {
        Expect(parsed, 2, verb, true, false, false);
        Outages(parsed, out);
      } else if (verb == QLatin1String("export")) {
        Expect(parsed, 2, verb, true, true, false);
        Export(parsed, out);
      } else if (verb == QLatin1String("path")) {
        Expect(parsed, 2, verb, true, false, false);
        Path(parsed, out);
      } else if (verb == QLatin1String("routes")) {
        Expect(parsed, 2, verb, true, false, false);
        Routes(parsed, out);
      } else if (verb == QLatin1String("import")) {
        Expect(parsed, 2, verb, false, false, false);
        Import(parsed, out);
      } else if (verb == QLatin1String("prune")) {
        Expect(parsed, 1, verb, false, false, true);
        Prune(parsed, out);
      } else {
        Fail(QStringLiteral("Unknown command \"%1\". Try elant-history --help.").arg(verb));
      }
    } catch (const ERegStoreError& e) {
      Fail(QStringLiteral("Cannot read the history %1: %2.").arg(HistoryDbPath(), HistoryErrorText(e)));
    }
  } catch (const EToolError& e) {
    // Flushed first, so that output already produced comes before the error line.
    out.flush();
    err << "elant-history: " << e.Message << '\n';
    return 1;
  }
  out.flush();
  return 0;
}
