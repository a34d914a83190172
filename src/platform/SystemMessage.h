// Windows' own words for one of its error codes.
#pragma once

#include <string>

namespace station {

// What the system says of `code` ("Access is denied."), in UTF-8, without
// the line break it ends with; empty where it says nothing, and on every
// system but Windows.
std::string SystemMessage(unsigned long code);

}  // namespace station
