/*
 * Turns the responder's command line into the options its main loop runs by, then tells that loop
 * which action a request gets. Text is cut ever finer on the way down: arguments, then items
 * between commas, then the parts of an action between colons. A parser returns false at the first
 * bad piece and may leave its output half filled, so the output counts only after true. Once
 * parsing is done, the lookups only read the options, and a rule is known by its index in
 * Destinations.
 */
#include "ResponderSchedule.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::vector<std::string> Split(const std::string& text, char separator)
{
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  // getline yields nothing after a final separator, so the empty last part is added here. "20,"
  // thus gives "20" and "", and the empty item is then refused instead of being passed over.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

bool ParseMilliseconds(const std::string& text, int64_t& ns)
{
  if (text.empty()) return false;
  char* end = nullptr;
  const double ms = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan", and a NaN would pass both range checks, hence isfinite.
  // The cap of one hour keeps the product below at 3.6e12 ns, far inside int64_t.
  if (*end != '\0' || !std::isfinite(ms) || ms < 0 || ms > 3600000) return false;
  ns = static_cast<int64_t>(std::llround(ms * 1e6));
  return true;
}

// The result stays in network byte order, as sockaddr_in wants it, and is untouched on failure.
bool ParseAddress(const std::string& text, uint32_t& address)
{
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

// "ITEM" or "ITEMxCOUNT"
bool ParseScheduleItem(const std::string& text, std::vector<TResponderAction>& schedule)
{
  std::string actionText = text;
  long count = 1;
  // None of the action words holds an 'x', so the last one can only start a count: "9500x200" is
  // the action "9500" 200 times.
  const size_t x = text.rfind('x');
  if (x != std::string::npos) {
    char* end = nullptr;
    count = std::strtol(text.c_str() + x + 1, &end, 10);
    if (x + 1 == text.size() || *end != '\0' || count < 1 || count > 1000000) return false;
    actionText = text.substr(0, x);
  }
  TResponderAction action;
  if (!ParseResponderAction(actionText, action)) return false;
  // Counts are written out as copies, so that an index into the list is simply a request's number:
  // "30x2,drop" fills entries 0 and 1 with 30 ms and entry 2 with the drop.
  schedule.insert(schedule.end(), static_cast<size_t>(count), action);
  return true;
}

}  // namespace

bool ParseDestinationRule(const std::string& text, TDestinationRule& rule)
{
  rule = {};
  // An address never holds '=', an action may (":from=ADDR").
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals + 1 == text.size()) return false;
  const std::string address = text.substr(0, equals);
  if (inet_pton(AF_INET, address.c_str(), rule.Address.data()) == 1)
    rule.Family = AF_INET;
  else if (inet_pton(AF_INET6, address.c_str(), rule.Address.data()) == 1)
    rule.Family = AF_INET6;
  else
    return false;
  // Writing the parsed address back gives the log and the error messages one spelling, whichever
  // the user typed: "0:0:0:0:0:0:0:1" becomes "::1".
  char written[INET6_ADDRSTRLEN] = {};
  inet_ntop(rule.Family, rule.Address.data(), written, sizeof written);
  rule.Text = written;
  for (const std::string& item : Split(text.substr(equals + 1), ','))
    if (!ParseScheduleItem(item, rule.Cycle)) return false;
  return !rule.Cycle.empty();
}

// Meaningful only when Family is AF_INET. The bytes are copied as they stand, in network order, so
// the value compares directly with an action's From and serves as the same kind of key for the
// sender sockets.
uint32_t TDestinationRule::Address4() const
{
  uint32_t address = 0;
  std::memcpy(&address, Address.data(), sizeof address);
  return address;
}

// The delay must come first, the flags may follow in any order: "20:dup" gives DelayNs 20000000
// and Duplicate. The action is reset first, so nothing of an earlier parse remains.
bool ParseResponderAction(const std::string& text, TResponderAction& action)
{
  action = {};
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.empty()) return false;
  if (parts[0] == "drop") {
    action.Drop = true;
    // A dropped request gets no reply for a flag to alter, so "drop:dup" is refused.
    return parts.size() == 1;
  }
  if (!ParseMilliseconds(parts[0], action.DelayNs)) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& flag = parts[i];
    if (flag == "dup")
      action.Duplicate = true;
    else if (flag == "badsum")
      action.BadChecksum = true;
    else if (flag == "badid")
      action.BadIdent = true;
    else if (flag == "unreach")
      action.Unreachable = true;
    else if (flag.rfind("from=", 0) == 0) {
      if (!ParseAddress(flag.substr(5), action.From)) return false;
    } else
      return false;
  }
  return true;
}

// Writes the action in the syntax the parser reads. The stream keeps six significant digits, so a
// delay of 1234.567 ms shows as 1234.57.
std::string TResponderAction::Describe() const
{
  if (Drop) return "drop";
  std::ostringstream out;
  out << static_cast<double>(DelayNs) / 1e6;
  if (Duplicate) out << ":dup";
  if (BadChecksum) out << ":badsum";
  if (BadIdent) out << ":badid";
  if (Unreachable) out << ":unreach";
  if (From != 0) out << ":from=" << inet_ntoa(in_addr{From});
  return out.str();
}

// Requests count from 0. The caller's number also advances for requests that a --for rule answers,
// so those use up schedule entries too.
TResponderAction TResponderOptions::ActionFor(uint64_t request) const
{
  return request < Schedule.size() ? Schedule[request] : Default;
}

// The responder opens its sender sockets from this list before the first request. An action left
// out here would have no socket bound to its From address when its reply is built.
std::vector<TResponderAction> TResponderOptions::AllActions() const
{
  std::vector<TResponderAction> all = Schedule;
  all.push_back(Default);
  for (const TDestinationRule& rule : Destinations) all.insert(all.end(), rule.Cycle.begin(), rule.Cycle.end());
  return all;
}

// Address must point to 4 bytes for AF_INET, else 16. The index returned also selects the rule's
// own request counter, so Destinations must keep its order while requests are served.
int TResponderOptions::RuleFor(int family, const uint8_t* address) const
{
  const size_t length = family == AF_INET ? 4 : 16;
  for (size_t i = 0; i < Destinations.size(); ++i)
    if (Destinations[i].Family == family && std::memcmp(Destinations[i].Address.data(), address, length) == 0)
      return static_cast<int>(i);
  return -1;
}

bool TResponderOptions::HasRuleOf(int family) const
{
  for (const TDestinationRule& rule : Destinations)
    if (rule.Family == family) return true;
  return false;
}

bool ParseResponderOptions(int argc, char** argv, TResponderOptions& options, std::string& error)
{
  options = {};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i onto the value, so the loop does not read it as an option next.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--delay") {
      if (!value(text) || !ParseMilliseconds(text, options.Default.DelayNs)) return error = "bad --delay", false;
    } else if (arg == "--drop-all") {
      options.Default.Drop = true;
    } else if (arg == "--duplicate") {
      options.Default.Duplicate = true;
    } else if (arg == "--bad-checksum") {
      options.Default.BadChecksum = true;
    } else if (arg == "--bad-id") {
      options.Default.BadIdent = true;
    } else if (arg == "--from") {
      if (!value(text) || !ParseAddress(text, options.Default.From)) return error = "bad --from", false;
    } else if (arg == "--schedule") {
      // Split gives no parts for an empty text, so without this check an empty list would pass
      // unnoticed.
      if (!value(text) || text.empty()) return error = "--schedule needs a list", false;
      for (const std::string& item : Split(text, ','))
        if (!ParseScheduleItem(item, options.Schedule)) return error = "bad schedule item '" + item + "'", false;
    } else if (arg == "--foreign-errors") {
      char* end = nullptr;
      if (!value(text)) return error = "--foreign-errors needs a count", false;
      const long count = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || count < 0 || count > 1000) return error = "bad --foreign-errors", false;
      options.ForeignErrors = static_cast<int>(count);
    } else if (arg == "--for") {
      TDestinationRule rule;
      if (!value(text) || !ParseDestinationRule(text, rule)) return error = "bad --for '" + text + "'", false;
      // Compares address bytes, so a second spelling of the same address is caught as well. It
      // must run before the rule is added, or the rule would find itself.
      if (options.RuleFor(rule.Family, rule.Address.data()) >= 0)
        return error = "--for names " + rule.Text + " twice", false;
      options.Destinations.push_back(std::move(rule));
    } else if (arg == "--realtime") {
      options.Realtime = true;
    } else if (arg == "--log") {
      if (!value(options.LogPath)) return error = "--log needs a file", false;
    } else {
      return error = "unknown argument '" + arg + "'", false;
    }
  }
  return true;
}

const char* ResponderUsage()
{
  return "usage: elant-responder [--delay MS] [--drop-all] [--duplicate] [--bad-checksum] [--bad-id]\n"
         "                       [--from ADDR] [--schedule ITEM,...] [--foreign-errors N] [--log FILE]\n"
         "                       [--for ADDR=ITEM,...]... [--realtime]\n"
         "  The flags set what happens to every request; --schedule overrides it for the first\n"
         "  requests in order of arrival. ITEM is ACTION or ACTIONxCOUNT; ACTION is 'drop' or a\n"
         "  delay in ms followed by any of :dup :badsum :badid :from=ADDR :unreach (e.g.\n"
         "  9500x200,drop,20:dup); :unreach answers with a host-unreachable report instead.\n"
         "  --foreign-errors N sends N unreachable reports per request that quote another\n"
         "  destination (127.0.0.9), 100 us apart.\n"
         "  --for ADDR=ITEM,... answers the requests to ADDR (IPv4 or IPv6) by this list of items\n"
         "  alone, over and over, numbered in order of arrival at ADDR (e.g. 127.0.0.2=30x2,drop);\n"
         "  IPv4 replies then come from ADDR. Repeat it for more addresses.\n"
         "  --log appends a line per request and per reply sent (with the time really held);\n"
         "  --realtime asks for SCHED_FIFO so delays stay exact on a busy machine.\n";
}
