// The device host's program on the simulated bench, with what a test of the
// host as a process cannot set up from its own process:
//
//   --freeze-frame-calls INDEX   the board's first frame call freezes in the
//                                driver: no close releases it
//   --protocol N                 the host says it speaks protocol N
//
// Every other argument goes to the host as it would.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/HostMain.h"
#include "SimBench.h"

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  uint32_t version = host::kProtocolVersion;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--freeze-frame-calls") == 0 && i + 1 < argc)
      sim::FreezeFrameCalls(std::atoi(argv[++i]), 1);
    else if (std::strcmp(argv[i], "--protocol") == 0 && i + 1 < argc)
      version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else
      rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  host::RunDeviceHost(static_cast<int>(rest.size()) - 1, rest.data(), version);
}
