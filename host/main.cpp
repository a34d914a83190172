// The device host: a small console program that loads the device library
// (the maker's, or the simulator in a simulated build) and serves its twelve
// functions to the station that started it, over the channel whose
// descriptor it is given. It serves until the station hangs up, then exits
// at once: a call frozen in the driver does not keep it.
//
//   station_device_host --fd N [--bench NAME]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DeviceHost.h"
#ifdef STATION_SIMULATED_BENCH
#include "Scenarios.h"
#endif

int main(int argc, char** argv) {
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fd" && i + 1 < argc) {
      fd = std::atoi(argv[++i]);
#ifdef STATION_SIMULATED_BENCH
    } else if (arg == "--bench" && i + 1 < argc) {
      sim::SetUpScenario(argv[++i]);
#endif
    } else {
      std::fprintf(stderr, "station_device_host: unexpected argument %s\n", argv[i]);
      return 2;
    }
  }
  if (fd < 0) {
    std::fprintf(stderr, "station_device_host: serves a station that starts it; it needs --fd\n");
    return 2;
  }
  auto channel = std::make_shared<host::TChannel>(fd);
  auto* server = new host::TDeviceHost(channel, torvel::LinkedDevices(), [](const std::string& line) {
    std::fprintf(stderr, "station_device_host: %s\n", line.c_str());
  });
  const std::string why = server->Serve();
  std::fprintf(stderr, "station_device_host: %s\n", why.c_str());
  // The server is never destroyed: a worker frozen in the driver would hold
  // its destructor forever.
  std::fflush(stderr);
  std::_Exit(0);
}
