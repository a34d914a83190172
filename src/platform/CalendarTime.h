// A moment as a calendar date and time of day, the same way on every system
// the station builds for (the C library's thread-safe forms differ).
#pragma once

#include <ctime>

namespace station {

std::tm LocalTime(std::time_t seconds);
std::tm UtcTime(std::time_t seconds);

}  // namespace station
