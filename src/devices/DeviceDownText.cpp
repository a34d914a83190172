/*
 * Turns a TDeviceDown into a sentence for people. The board and limit phrases are built first; the
 * switch uses them for the causes tied to a timed call, and Detail for the others that have
 * something to say.
 */
#include <chrono>

#include "CallLimits.h"
#include "CheckedOps.h"
#include "DeviceHostStatus.h"

namespace station {

std::string DeviceDownText(const TDeviceDown& down, int32_t refIndex) {
  using TWhy = TDeviceDown::TWhy;
  // A call on no board is detection's.
  const std::string board = down.Index < 0 ? "" : " on the " + BoardName(down.Index, refIndex);
  const std::string limit = LimitText(std::chrono::milliseconds(down.LimitMs));
  switch (down.Why) {
    case TWhy::dwUp: return {};
    case TWhy::dwNotStarted: return down.Detail;
    case TWhy::dwEnded: return "the device host ended (" + down.Detail + ")";
    case TWhy::dwCallTimedOut:
      return "the device host did not answer " + down.Call + board + " within " + limit + " and was ended";
    case TWhy::dwFrozenAfterClose:
      return "the device host did not return " + down.Call + board + " within " + limit +
             " of the board's close and was ended";
    case TWhy::dwBrokeProtocol: return "the device host broke the protocol (" + down.Detail + ") and was ended";
    case TWhy::dwStuckInProcess:
      return "the device library has not returned " + down.Call + board + " after " + limit +
             ": its driver may be frozen, and nothing frees a call in the station's own process";
  }
  // Reached only if Why holds a value outside the enumeration; each named cause returns above.
  return {};
}

}  // namespace station
