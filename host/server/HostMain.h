// The device host's program, below its main: the command line, then the
// station served until it hangs up.
#pragma once

#include <cstdint>

#include "protocol/Protocol.h"

namespace host {

// Never returns: the process exits when the station hangs up (or with 2 on
// a bad command line). `protocolVersion` is what the host says it speaks;
// only tests give another.
[[noreturn]] void RunDeviceHost(int argc, char** argv, uint32_t protocolVersion = kProtocolVersion);

}  // namespace host
