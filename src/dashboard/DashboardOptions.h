// The dashboard's command line:
//
//   line_dashboard --line-database CONNINFO [--listen ADDR:PORT]
//                  [--viewers FILE] [--tls-cert FILE --tls-key FILE]
//                  [--session-key FILE] [--time-zone ZONE] [--public-name NAME]
//                  [--listen-database CONNINFO] [--log FILE] [--database-connections N]
//                  [--statement-limit SECONDS] [--connections-per-address N]
//   line_dashboard --viewers FILE --add-viewer NAME
//
// It listens on 127.0.0.1:8080 by default. Listening on anything but a
// loopback address needs viewers who sign in (--viewers); it refuses to
// start otherwise.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "records/PostgresDatabase.h"

namespace station {

struct TDashboardOptions {
  TLineAddress Line;
  std::string Host = "127.0.0.1";
  int Port = 8080;
  std::string ViewersFile;  // empty: nobody signs in (loopback only)
  std::string TlsCert, TlsKey;
  std::string SessionKeyFile;
  std::string TimeZone;   // empty: the server's
  std::string AddViewer;  // set: add this viewer and exit
  // Host names a dashboard without viewers answers to besides loopback's:
  // the name a proxy in front of it uses.
  std::vector<std::string> PublicNames;
  // Where LISTEN is heard when Line is a standby: its primary.
  std::optional<TLineAddress> ListenAt;
  std::string LogFile;  // empty: standard output
  size_t DatabaseConnections = 4;
  std::chrono::seconds StatementLimit{5};
  size_t ConnectionsPerAddress = 256;
  // How often the viewers file is looked at for changes; not an option
  // (its tests shorten it).
  std::chrono::milliseconds ViewersLookEvery{10000};
};

// The options, or none with `message` (and exit code 2) for a command line
// the dashboard will not start with; for --help, none with `help` set and
// the help in `message`.
std::optional<TDashboardOptions> ParseDashboardOptions(const std::vector<std::string>& arguments, std::string& message,
                                                       bool& help);

// Whether `host` is this machine's loopback: 127.0.0.0/8, ::1, localhost.
bool IsLoopback(const std::string& host);
// Whether a request's Host header (a name or address, with or without a
// port) names this machine's loopback or one of `publicNames`. A page
// elsewhere that rebinds its own name to 127.0.0.1 sends its own name, and
// is refused by a dashboard that nobody signs in to.
bool HostIsServed(const std::string& hostHeader, const std::vector<std::string>& publicNames);

}  // namespace station
