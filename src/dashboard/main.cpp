// The line's dashboard: the line's stations, yield, boards and runs in a
// browser, from the line's PostgreSQL database (see DashboardOptions.h).
// Exits 2 for a command line it will not start with, 1 when it cannot
// serve, 0 once stopped (Ctrl-C, or SIGTERM).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DashboardOptions.h"
#include "DashboardServer.h"
#include "Viewers.h"
#include "platform/SecretInput.h"

namespace {

// A password from LINE_DASHBOARD_PASSWORD, or typed at the terminal
// without being shown; never from the command line, which every user of the
// machine sees.
std::string ReadPassword() {
  if (const char* given = std::getenv("LINE_DASHBOARD_PASSWORD")) return given;
  return station::ReadSecretLine("Password: ").value_or("");
}

int AddViewer(const station::TDashboardOptions& options) {
  if (!station::StartSodium()) {
    std::fprintf(stderr, "line_dashboard: libsodium could not start\n");
    return 1;
  }
  std::string why;
  if (!station::AddViewer(options.ViewersFile, options.AddViewer, ReadPassword(), why)) {
    std::fprintf(stderr, "line_dashboard: %s\n", why.c_str());
    return 2;
  }
  std::printf("%s may now sign in; the viewers are in %s.\n", options.AddViewer.c_str(), options.ViewersFile.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string message;
  bool help = false;
  const auto options = station::ParseDashboardOptions(std::vector<std::string>(argv + 1, argv + argc), message, help);
  if (help) {
    std::printf("%s", message.c_str());
    return 0;
  }
  if (!options) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  if (!options->AddViewer.empty()) return AddViewer(*options);

  // Ctrl-C and SIGTERM are waited for by a thread of their own, which stops
  // the server: nothing runs in a signal handler.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    std::unique_ptr<station::http::TRequestLog> log =
        options->LogFile.empty() ? std::make_unique<station::http::TRequestLog>()
                                 : std::make_unique<station::http::TRequestLog>(options->LogFile);
    station::TDashboardServer server(*options, *log);
    if (!server.Bind()) {
      std::fprintf(stderr, "line_dashboard: cannot listen on %s:%d (in use, or not this machine's)\n",
                   options->Host.c_str(), options->Port);
      return 1;
    }
    const bool ipv6 = options->Host.find(':') != std::string::npos;
    std::printf("The line's dashboard: %s://%s%s%s:%d/ (the line's database: %s)\n",
                options->TlsCert.empty() ? "http" : "https", ipv6 ? "[" : "", options->Host.c_str(), ipv6 ? "]" : "",
                server.Port(), options->Line.Display.c_str());
    std::fflush(stdout);
    std::thread stopper([&] {
      int signal = 0;
      sigwait(&stopping, &signal);
      server.Stop();
    });
    server.Serve();
    // Stopped by the signal, or by the server itself: the stopper ends.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "line_dashboard: %s\n", error.what());
    return 2;
  }
  return 0;
}
