/*
 * Maps each test state to its look and passes changes on to the view.
 */
#include "Banner.h"

namespace station {

TBannerLook BannerLook(TTestState state) {
  switch (state) {
    case tsTesting: return {false, {0, 0, 255}, {255, 255, 255}, "Testing..."};
    case tsPassed: return {false, {0, 255, 0}, {0, 0, 0}, "PASS"};
    case tsFailed: return {false, {255, 0, 0}, {255, 255, 255}, "FAIL"};
    case tsIdle: break;
  }
  return {true, {}, {}, ""};
}

void TBanner::SetStatus(TTestState state) {
  if (state == BannerState_) return;
  if (Show) Show(BannerLook(state));
  // Stored last: if Show throws, the same state is tried again.
  BannerState_ = state;
}

}  // namespace station
