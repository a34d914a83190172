/*
 * Turns the command line into TDashboardOptions in two passes. CLI11 first stores what was typed,
 * straight into the options where nothing more is to be decided, and into TGiven where a value
 * still has to be parsed, lowered or told apart from a default. CheckOptions then converts those
 * and refuses combinations that do not go together. The two host checks serve different ends:
 * IsLoopback judges the address to listen on, HostIsServed the Host header of a request.
 */
#include "DashboardOptions.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include <CLI/CLI.hpp>

namespace station {

bool IsLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

// Cuts the header down to a bare lower-case host, then compares it with the names served. An empty
// host matches nothing.
bool HostIsServed(const std::string& hostHeader, const std::vector<std::string>& publicNames) {
  std::string host = hostHeader;
  if (!host.empty() && host[0] == '[') {
    // Brackets come first because an IPv6 address has colons of its own: [::1]:8080 becomes ::1.
    // Without a closing bracket the host becomes empty, which no comparison below accepts.
    const size_t close = host.find(']');
    host = close == std::string::npos ? "" : host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as an address, not a name that starts so.
  if (host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos) return true;
  // CheckOptions has lowered the --public-name values, so an exact comparison ignores case; other
  // callers must pass them in lower case.
  for (const std::string& name : publicNames)
    if (!name.empty() && host == name) return true;
  return false;
}

namespace {

// Splits ADDR:PORT. In [::1]:8080 the closing bracket is at index 4, giving host ::1 and port text
// 8080. When this returns false, host may already be overwritten, so neither value may be used.
bool ParseListen(const std::string& text, std::string& host, int& port) {
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    // The last colon separates the port; one at index 0, as in :8080, has no address before it and
    // is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  char* end = nullptr;
  const long value = std::strtol(portText.c_str(), &end, 10);
  // strtol leaves end at the first character it cannot use, so 80x is refused there. Empty text
  // would pass that test and is checked by itself. A number too big for long comes back as the
  // largest long and fails the range.
  if (portText.empty() || *end != '\0' || value < 1 || value > 65535) return false;
  port = static_cast<int>(value);
  return !host.empty();
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `text` broken into lines of at most 66 characters, which the help
// indents under its column of options.
std::string Wrapped(const std::string& text) {
  std::string out, line, word;
  std::istringstream words(text);
  while (words >> word) {
    // The 1 is the space before the word: a line of 60 takes a word of 5 (66) but not one of 6
    // (67). A word longer than 66 is not cut and stands on a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > 66) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

// What was given, before it is checked as a whole.
struct TGiven {
  std::string Conninfo, Listen, ListenDatabase;
  std::vector<std::string> PublicNames;
  // Zero means not given, and CheckOptions then keeps the default: the range checks in AddOptions
  // start at 1, so nobody can ask for zero.
  size_t DatabaseConnections = 0, ConnectionsPerAddress = 0;
  int StatementLimitSeconds = 0;
};

// CLI11 keeps references to these fields and writes them during parse, so o and g must still exist
// then. No option is marked required, because --add-viewer works without --line-database;
// CheckOptions decides that.
void AddOptions(CLI::App& app, TDashboardOptions& o, TGiven& g) {
  app.add_option(
         "--line-database", g.Conninfo,
         Wrapped("the line's database (a libpq connection string or URI); a read-only role will do; the password "
                 "comes from ~/.pgpass, PGPASSFILE or a service file, never from here"))
      ->option_text("CONNINFO");
  app.add_option("--listen", g.Listen,
                 Wrapped("where to listen (default 127.0.0.1:8080); anything but a loopback address needs --viewers"))
      ->option_text("ADDR:PORT");
  app.add_option("--viewers", o.ViewersFile,
                 Wrapped("viewers sign in with a name and password kept in FILE as argon2id hashes"))
      ->option_text("FILE");
  app.add_option(
         "--add-viewer", o.AddViewer,
         Wrapped("add NAME to --viewers FILE (or change their password), the password read from the terminal, or "
                 "from LINE_DASHBOARD_PASSWORD; then exit"))
      ->option_text("NAME");
  app.add_option("--tls-cert", o.TlsCert, Wrapped("serve HTTPS with this certificate (and --tls-key)"))
      ->option_text("FILE");
  app.add_option("--tls-key", o.TlsKey, Wrapped("the key of --tls-cert"))->option_text("FILE");
  app.add_option(
         "--session-key", o.SessionKeyFile,
         Wrapped("sign sessions with the key in FILE (made if missing), so that several dashboards behind one proxy "
                 "take each other's sessions"))
      ->option_text("FILE");
  app.add_option("--time-zone", o.TimeZone, Wrapped("days and times in ZONE (default: the database server's)"))
      ->option_text("ZONE");
  // Takes one value each time it is given; for two names the option is repeated.
  app.add_option(
         "--public-name", g.PublicNames,
         Wrapped("without --viewers, answer to the host name NAME too (a proxy's); otherwise only to localhost, "
                 "127.0.0.1 and [::1]"))
      ->option_text("NAME")
      ->allow_extra_args(false);
  app.add_option(
         "--listen-database", g.ListenDatabase,
         Wrapped("where --line-database is a standby: its primary, where the live pages hear of new runs (without "
                 "it, the standby is watched once a second)"))
      ->option_text("CONNINFO");
  app.add_option("--log", o.LogFile,
                 Wrapped("the request log, a line per request, appended to FILE (default: standard output)"))
      ->option_text("FILE");
  app.add_option("--database-connections", g.DatabaseConnections,
                 Wrapped("at most N connections to the line's database (default 4)"))
      ->option_text("N")
      ->check(CLI::Range(1, 64));
  app.add_option("--statement-limit", g.StatementLimitSeconds,
                 Wrapped("a page's statements stop after SECONDS (default 5)"))
      ->option_text("SECONDS")
      ->check(CLI::Range(1, 600));
  app.add_option("--connections-per-address", g.ConnectionsPerAddress,
                 Wrapped("at most N open connections from one client address (default 256; more behind a proxy)"))
      ->option_text("N")
      ->check(CLI::Range(1, 100000));
}

// The options as a whole: what goes together, and what must be there.
bool CheckOptions(TDashboardOptions& o, const TGiven& g, std::string& message) {
  if (!g.Listen.empty() && !ParseListen(g.Listen, o.Host, o.Port)) {
    message = "--listen takes ADDR:PORT (127.0.0.1:8080, [::1]:8080), not " + g.Listen;
    return false;
  }
  for (const std::string& name : g.PublicNames) o.PublicNames.push_back(Lowered(name));
  if (!g.ListenDatabase.empty()) {
    o.ListenAt.emplace();
    if (!ParseLineAddress(g.ListenDatabase, *o.ListenAt, message)) {
      message = "--listen-database: " + message;
      return false;
    }
  }
  if (g.DatabaseConnections) o.DatabaseConnections = g.DatabaseConnections;
  if (g.StatementLimitSeconds) o.StatementLimit = std::chrono::seconds(g.StatementLimitSeconds);
  if (g.ConnectionsPerAddress) o.ConnectionsPerAddress = g.ConnectionsPerAddress;
  // Adding a viewer needs neither the line's database nor the listening rules, so it is settled
  // before both. The result is whether message is still empty, so the caller must pass it in
  // empty.
  if (!o.AddViewer.empty()) {
    if (o.ViewersFile.empty()) message = "--add-viewer needs --viewers FILE, the file to add the viewer to";
    return message.empty();
  }
  if (g.Conninfo.empty()) {
    message = "--line-database CONNINFO is needed (--help says more)";
    return false;
  }
  if (!ParseLineAddress(g.Conninfo, o.Line, message)) return false;
  if (o.TlsCert.empty() != o.TlsKey.empty()) {
    message = "--tls-cert and --tls-key go together";
    return false;
  }
  if (!IsLoopback(o.Host) && o.ViewersFile.empty()) {
    message = "listening on " + o.Host +
              ", beyond this machine, needs viewers who sign in: give --viewers FILE (and --tls-cert and "
              "--tls-key, so that their passwords do not cross the network in the clear)";
    return false;
  }
  return true;
}

}  // namespace

std::optional<TDashboardOptions> ParseDashboardOptions(const std::vector<std::string>& arguments, std::string& message,
                                                       bool& help) {
  TDashboardOptions o;
  TGiven given;
  CLI::App app("The line's stations, yield, boards and runs in a browser, from the line's PostgreSQL database.",
               "line_dashboard");
  app.footer("line_dashboard --viewers FILE --add-viewer NAME adds a viewer, then exits.");
  AddOptions(app, o, given);
  help = false;
  // --help is thrown as CallForHelp, which is a kind of ParseError, so its handler has to stand
  // before the general one.
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    help = true;
    message = app.help();
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    message = std::string("line_dashboard: ") + error.what() + " (--help lists the options)";
    return std::nullopt;
  }
  if (!CheckOptions(o, given, message)) {
    message = "line_dashboard: " + message;
    return std::nullopt;
  }
  return o;
}

}  // namespace station
