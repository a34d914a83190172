// The version of the running program's file, from its version resource
// (Windows): "major.minor.patch.build", or "0.0.0.0" when the file has none
// or it cannot be read. Elsewhere a program file has no version resource.
#pragma once

#include <string>

namespace station {

std::string ProgramFileVersion();

}  // namespace station
