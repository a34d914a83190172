// The PASS/FAIL banner's state and its four looks.
#pragma once

#include <cstdint>
#include <functional>

namespace station {

enum TTestState : uint8_t { tsIdle = 0, tsTesting = 1, tsPassed = 2, tsFailed = 3 };

struct TRgb {
  uint8_t R, G, B;
  bool operator==(const TRgb&) const = default;
};

struct TBannerLook {
  bool SystemColours;  // button face on button text, the window's own colours
  TRgb Background;
  TRgb Text;
  const char* Caption;
};

TBannerLook BannerLook(TTestState state);

class TBanner {
 public:
  // Applies the look of `state` unless the banner already shows it: a
  // repeated state repaints nothing.
  void SetStatus(TTestState state);
  TTestState BannerState() const { return BannerState_; }

  std::function<void(const TBannerLook&)> Show;  // set by the view

 private:
  TTestState BannerState_ = tsIdle;
};

}  // namespace station
