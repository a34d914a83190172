#include "DashboardOptions.h"

#include <cctype>
#include <cstdlib>

namespace station {

const char* const kDashboardUsage =
    "Usage: line_dashboard --line-database CONNINFO [--listen ADDR:PORT] [--viewers FILE]\n"
    "                      [--tls-cert FILE --tls-key FILE] [--session-key FILE] [--time-zone ZONE]\n"
    "                      [--public-name NAME] [--listen-database CONNINFO] [--log FILE]\n"
    "                      [--database-connections N] [--statement-limit SECONDS]\n"
    "                      [--connections-per-address N]\n"
    "       line_dashboard --viewers FILE --add-viewer NAME\n"
    "The line's stations, yield, boards and runs in a browser, from the line's PostgreSQL database.\n"
    "\n"
    "  --line-database CONNINFO  the line's database (a libpq connection string or URI); a read-only\n"
    "                            role will do; the password comes from ~/.pgpass, PGPASSFILE or a\n"
    "                            service file, never from here\n"
    "  --listen ADDR:PORT        where to listen (default 127.0.0.1:8080); anything but a loopback\n"
    "                            address needs --viewers\n"
    "  --viewers FILE            viewers sign in with a name and password kept in FILE as argon2id\n"
    "                            hashes\n"
    "  --add-viewer NAME         add NAME to --viewers FILE (or change their password), the password\n"
    "                            read from the terminal, or from LINE_DASHBOARD_PASSWORD; then exit\n"
    "  --tls-cert FILE, --tls-key FILE\n"
    "                            serve HTTPS with this certificate and key\n"
    "  --session-key FILE        sign sessions with the key in FILE (made if missing), so that several\n"
    "                            dashboards behind one proxy take each other's sessions\n"
    "  --time-zone ZONE          days and times in ZONE (default: the database server's)\n"
    "  --public-name NAME        without --viewers, answer to the host name NAME too (a proxy's);\n"
    "                            otherwise only to localhost, 127.0.0.1 and [::1]\n"
    "  --listen-database CONNINFO\n"
    "                            where --line-database is a standby: its primary, where the live pages\n"
    "                            hear of new runs (without it, the standby is watched once a second)\n"
    "  --log FILE                the request log, a line per request, appended to FILE (default:\n"
    "                            standard output)\n"
    "  --database-connections N  at most N connections to the line's database (default 4)\n"
    "  --statement-limit SECONDS a page's statements stop after SECONDS (default 5)\n"
    "  --connections-per-address N\n"
    "                            at most N open connections from one client address (default 256;\n"
    "                            more behind a proxy)\n";

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool HostIsServed(const std::string& hostHeader, const std::vector<std::string>& publicNames) {
  std::string host = hostHeader;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    host = close == std::string::npos ? "" : host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as an address, not a name that starts so.
  if (host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos) return true;
  for (const std::string& name : publicNames)
    if (!name.empty() && host == name) return true;
  return false;
}

namespace {

// A whole number from `lowest` to `highest`.
bool ParseCount(const std::string& text, long lowest, long highest, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= lowest && value <= highest;
}

bool ParseListen(const std::string& text, std::string& host, int& port) {
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  char* end = nullptr;
  const long value = std::strtol(portText.c_str(), &end, 10);
  if (portText.empty() || *end != '\0' || value < 1 || value > 65535) return false;
  port = static_cast<int>(value);
  return !host.empty();
}

}  // namespace

std::optional<TDashboardOptions> ParseDashboardOptions(const std::vector<std::string>& arguments,
                                                       std::string& message, bool& help) {
  TDashboardOptions o;
  std::string conninfo;
  bool hasLine = false;
  help = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return std::nullopt;
    }
    const bool takesValue = arg == "--line-database" || arg == "--listen" || arg == "--viewers" ||
                            arg == "--tls-cert" || arg == "--tls-key" || arg == "--session-key" ||
                            arg == "--time-zone" || arg == "--add-viewer" || arg == "--public-name" ||
                            arg == "--listen-database" || arg == "--log" || arg == "--database-connections" ||
                            arg == "--statement-limit" || arg == "--connections-per-address";
    if (!takesValue) {
      message = "line_dashboard: unknown option " + arg + " (--help lists them)";
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      message = "line_dashboard: " + arg + " needs a value";
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    long count = 0;
    if (arg == "--line-database") {
      conninfo = value;
      hasLine = true;
    } else if (arg == "--listen" && !ParseListen(value, o.Host, o.Port)) {
      message = "line_dashboard: --listen takes ADDR:PORT (127.0.0.1:8080, [::1]:8080), not " + value;
      return std::nullopt;
    } else if (arg == "--viewers") {
      o.ViewersFile = value;
    } else if (arg == "--tls-cert") {
      o.TlsCert = value;
    } else if (arg == "--tls-key") {
      o.TlsKey = value;
    } else if (arg == "--session-key") {
      o.SessionKeyFile = value;
    } else if (arg == "--time-zone") {
      o.TimeZone = value;
    } else if (arg == "--add-viewer") {
      o.AddViewer = value;
    } else if (arg == "--public-name") {
      std::string name = value;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      o.PublicNames.push_back(name);
    } else if (arg == "--listen-database") {
      o.ListenAt.emplace();
      if (!ParseLineAddress(value, *o.ListenAt, message)) {
        message = "line_dashboard: --listen-database: " + message;
        return std::nullopt;
      }
    } else if (arg == "--log") {
      o.LogFile = value;
    } else if (arg == "--database-connections") {
      if (!ParseCount(value, 1, 64, count)) {
        message = "line_dashboard: --database-connections takes 1 to 64, not " + value;
        return std::nullopt;
      }
      o.DatabaseConnections = static_cast<size_t>(count);
    } else if (arg == "--statement-limit") {
      if (!ParseCount(value, 1, 600, count)) {
        message = "line_dashboard: --statement-limit takes 1 to 600 seconds, not " + value;
        return std::nullopt;
      }
      o.StatementLimit = std::chrono::seconds(count);
    } else if (arg == "--connections-per-address") {
      if (!ParseCount(value, 1, 100000, count)) {
        message = "line_dashboard: --connections-per-address takes 1 to 100000, not " + value;
        return std::nullopt;
      }
      o.ConnectionsPerAddress = static_cast<size_t>(count);
    }
  }
  if (!o.AddViewer.empty()) {
    if (o.ViewersFile.empty()) {
      message = "line_dashboard: --add-viewer needs --viewers FILE, the file to add the viewer to";
      return std::nullopt;
    }
    return o;
  }
  if (!hasLine) {
    message = "line_dashboard: --line-database CONNINFO is needed (--help says more)";
    return std::nullopt;
  }
  if (!ParseLineAddress(conninfo, o.Line, message)) {
    message = "line_dashboard: " + message;
    return std::nullopt;
  }
  if (o.TlsCert.empty() != o.TlsKey.empty()) {
    message = "line_dashboard: --tls-cert and --tls-key go together";
    return std::nullopt;
  }
  if (!IsLoopback(o.Host) && o.ViewersFile.empty()) {
    message = "line_dashboard: listening on " + o.Host +
              ", beyond this machine, needs viewers who sign in: give --viewers FILE (and --tls-cert and "
              "--tls-key, so that their passwords do not cross the network in the clear)";
    return std::nullopt;
  }
  return o;
}

}  // namespace station
