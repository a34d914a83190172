// Ids for runs, events and sessions: unique across every station of a line.
#pragma once

#include <string>

namespace station {

// A random (version 4) UUID in its usual text form.
std::string NewUuid();

}  // namespace station
