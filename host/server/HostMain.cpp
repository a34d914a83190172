// The device host: a small console program that loads the device library
// (the maker's, or the simulator in a simulated build) and serves its twelve
// functions to the station that started it, over the channel whose
// descriptor (on Windows, the handle of its end of a named pipe) it is
// given. It serves until the station hangs up, then exits at once: a call
// frozen in the driver does not keep it.
//
//   station_device_host --fd N [--lane N]... [--bench NAME]        (Linux)
//   station_device_host --handle N [--lane N]... [--bench NAME]    (Windows)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "server/DeviceHost.h"
#include "server/HostMain.h"
#ifdef STATION_SIMULATED_BENCH
#include "Scenarios.h"
#endif

namespace {

#ifdef _WIN32
const char* const kChannelOption = "--handle";
// The handle the station let this process inherit: its end of the pipe.
std::optional<host::TNativeHandle> ChannelOf(const char* value) {
  char* end = nullptr;
  const unsigned long long handle = std::strtoull(value, &end, 10);
  const auto pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  if (*end != '\0' || GetFileType(pipe) != FILE_TYPE_PIPE) return std::nullopt;
  return pipe;
}
#else
const char* const kChannelOption = "--fd";
std::optional<host::TNativeHandle> ChannelOf(const char* value) {
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  if (*end != '\0' || fd < 0) return std::nullopt;
  return static_cast<int>(fd);
}
#endif

}  // namespace

namespace host {

void RunDeviceHost(int argc, char** argv, uint32_t protocolVersion) {
  std::optional<host::TNativeHandle> channelEnd;
  std::vector<std::shared_ptr<host::TChannel>> lanes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == kChannelOption || arg == "--lane") && i + 1 < argc) {
      const auto end = ChannelOf(argv[++i]);
      if (!end) {
        std::fprintf(stderr, "station_device_host: %s %s is not a channel it was handed\n", arg.c_str(), argv[i]);
        std::exit(2);
      }
      if (arg == kChannelOption)
        channelEnd = end;
      else
        lanes.push_back(std::make_shared<host::TChannel>(*end));
#ifdef STATION_SIMULATED_BENCH
    } else if (arg == "--bench" && i + 1 < argc) {
      sim::SetUpScenario(argv[++i]);
#endif
    } else {
      std::fprintf(stderr, "station_device_host: unexpected argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  if (!channelEnd) {
    std::fprintf(stderr, "station_device_host: serves a station that starts it; it needs %s\n", kChannelOption);
    std::exit(2);
  }
  auto channel = std::make_shared<host::TChannel>(*channelEnd);
  auto* server = new host::TDeviceHost(
      channel, torvel::LinkedDevices(),
      [](const std::string& line) { std::fprintf(stderr, "station_device_host: %s\n", line.c_str()); },
      protocolVersion);
  server->SetLanes(std::move(lanes));
  const std::string why = server->Serve();
  std::fprintf(stderr, "station_device_host: %s\n", why.c_str());
  // The server is never destroyed: a worker frozen in the driver would hold
  // its destructor forever.
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace host
