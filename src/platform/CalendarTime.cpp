/*
 * Breaks a time into calendar fields, local or UTC, in a structure returned by value.
 */
#include "CalendarTime.h"

namespace station {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
#ifdef _WIN32
  // The Windows form takes its arguments in the reverse of the POSIX order.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

std::tm UtcTime(std::time_t seconds) {
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  return utc;
}

}  // namespace station
