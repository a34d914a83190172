// The device host's program on the simulated bench, with what a test of the
// host as a process cannot set up from its own process:
//
//   --freeze-frame-calls INDEX     the board's first frame call freezes in the
//                                  driver: no close releases it
//   --freeze-call OP INDEX N       the board's N-th call of OP (the library's
//                                  name, as DIO_ReadAll) freezes the same way;
//                                  INDEX -1 for a call on no board
//   --slow-frames INDEX MS         each frame call on the board takes MS first
//   --protocol N                   the host says it speaks protocol N
//
// Every other argument goes to the host as it would.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SimBench.h"
#include "server/HostMain.h"

namespace {

bool OpNamed(const char* name, sim::TOp& op) {
  for (int n = 0; n < sim::kOpCount; ++n)
    if (std::strcmp(sim::OpName(static_cast<sim::TOp>(n)), name) == 0) {
      op = static_cast<sim::TOp>(n);
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  uint32_t version = host::kProtocolVersion;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--freeze-frame-calls") == 0 && i + 1 < argc) {
      sim::FreezeFrameCalls(std::atoi(argv[++i]), 1);
    } else if (std::strcmp(argv[i], "--freeze-call") == 0 && i + 3 < argc) {
      sim::TOp op{};
      if (!OpNamed(argv[i + 1], op)) {
        std::fprintf(stderr, "test_device_host: no call is named %s\n", argv[i + 1]);
        return 2;
      }
      sim::FreezeCall(std::atoi(argv[i + 2]), op, std::atoi(argv[i + 3]));
      i += 3;
    } else if (std::strcmp(argv[i], "--slow-frames") == 0 && i + 2 < argc) {
      sim::SetSlowCalls(std::atoi(argv[i + 1]), std::chrono::milliseconds(std::atoi(argv[i + 2])));
      i += 2;
    } else if (std::strcmp(argv[i], "--protocol") == 0 && i + 1 < argc) {
      version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      rest.push_back(argv[i]);
    }
  }
  rest.push_back(nullptr);
  host::RunDeviceHost(static_cast<int>(rest.size()) - 1, rest.data(), version);
}
