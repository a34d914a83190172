// How the device library's calls stand, for the window's status strip, the
// scripted run's last lines and the run's own record: whether the device
// host is down and why, and, in a station that links the library in its own
// process, a call stuck in it. A build on the host links the host's version
// of these functions; every other build links the one that watches calls in
// process. Nothing includes a host header for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace station {

// Why the device host is down, or which call is stuck.
struct TDeviceDown {
  enum class TWhy {
    dwUp,                // nothing to say
    dwNotStarted,        // the host could not be started: Detail says why
    dwEnded,             // the host ended by itself, or was killed: Detail says how
    dwCallTimedOut,      // a call passed its limit, and the station ended the host
    dwFrozenAfterClose,  // a call outlived its board's close by its limit: ended too
    dwBrokeProtocol,     // the host answered a call wrongly (Detail says how): ended
    dwStuckInProcess,    // a call in the station's own process passed its limit
  };
  TWhy Why = TWhy::dwUp;
  std::string Detail;
  std::string Call;     // the device library's name of the call, for the last four
  int32_t Index = -1;   // its board; -1 for a call on none (detection's)
  int64_t LimitMs = 0;  // the limit it passed
  bool operator==(const TDeviceDown&) const = default;

  static TDeviceDown Because(TWhy why, std::string detail) {
    TDeviceDown down;
    down.Why = why;
    down.Detail = std::move(detail);
    return down;
  }
  static TDeviceDown OfCall(TWhy why, std::string call, int32_t index, int64_t limitMs, std::string detail = {}) {
    TDeviceDown down = Because(why, std::move(detail));
    down.Call = std::move(call);
    down.Index = index;
    down.LimitMs = limitMs;
    return down;
  }
};

bool HasDeviceHost();
TDeviceDown DeviceHostDown();
// Hosts that have ended since the station started: a run that sees the
// count change has lost its host.
uint64_t DeviceHostEnds();
// Called, from any thread, when DeviceHostDown() changes; null clears it,
// after which the old callback never runs.
void SetDeviceHostDownChanged(std::function<void()> changed);

// A device call begins and ends (`words`: a frame call's, else 0). In a
// station that links the library in its own process, a call that passes its
// limit is then said by DeviceHostDown(); through the host, the host's
// client watches its own calls and this does nothing.
uint64_t DeviceCallBegins(const char* call, int32_t index, uint32_t words);
void DeviceCallEnds(uint64_t ticket);

// The whole sentence, with the board named as the result log names it:
// "the device host did not answer DIO_ReadAll on the board under test
// within 5 s and was ended"; empty while up.
std::string DeviceDownText(const TDeviceDown& down, int32_t refIndex);

}  // namespace station
