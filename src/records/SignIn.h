// Who is signed in at a station, and the rules of signing in: a badge scan
// (its code and Enter), then a PIN where the role needs one; five wrong
// PINs in a row make that badge wait a minute; a station left alone for the
// idle time signs out by itself; a badge scanned while someone is signed in
// switches to that person. Every step that matters is told to `record`, to
// go on record as an event. Plain C++: the window drives it, and so does
// the scripted run; time is injected.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "People.h"

namespace station {

class TSignIn {
 public:
  using TNow = std::function<std::chrono::steady_clock::time_point()>;
  // kind (an events:: kind), detail, and who it is about (none for a badge
  // nobody holds).
  using TRecord = std::function<void(const std::string& kind, const std::string& detail, const TPerson* who)>;

  static constexpr int kWrongPinsBeforeAWait = 5;
  static constexpr auto kPinWait = std::chrono::minutes(1);

  // A badge's wrong PINs on record, before this sign-in began: so that a
  // restart, or a scripted run (a process each), does not wipe the count.
  struct TPinHistory {
    int WrongInARow = 0;
    std::chrono::milliseconds WaitLeft{0};
  };
  using TPinHistorySource = std::function<TPinHistory(const std::string& badge)>;

  TSignIn(TNow now, std::chrono::minutes idle, TRecord record, TPinHistorySource history = nullptr);

  enum class TStep { sSignedIn, sPinNeeded, sRefused };
  struct TAnswer {
    TStep Step;
    std::string Message;  // for the screen: who signed in, or why not
  };

  // A badge was scanned; `people` is the list as it stands.
  TAnswer Badge(const std::vector<TPerson>& people, const std::string& code);
  // The PIN for the badge that asked for one.
  TAnswer Pin(const std::string& pin);
  void SignOut();
  // Something was done at the station: the idle time starts again.
  void Activity();
  // Signs out a person idle for the idle time; true when it did.
  bool CheckIdle();

  const std::optional<TPerson>& Current() const { return Current_; }
  std::chrono::minutes IdleTime() const { return Idle_; }
  void SetIdleTime(std::chrono::minutes idle) { Idle_ = idle; }
  bool Allows(TAction action) const { return Current_ && station::Allows(Current_->Role, action); }
  // "run without a plan or change its choices needs a technician (Ann is an
  // operator)".
  std::string Refusal(TAction action) const;

 private:
  const TNow Now_;
  std::chrono::minutes Idle_;
  const TRecord Record_;
  const TPinHistorySource History_;
  std::optional<TPerson> Current_;
  std::optional<TPerson> AwaitingPin_;
  std::chrono::steady_clock::time_point LastActivity_;
  struct TWrongPins {
    int InARow = 0;
    std::chrono::steady_clock::time_point WaitUntil{};
  };
  std::map<std::string, TWrongPins> WrongPins_;  // by badge
  TWrongPins& WrongPinsOf(const std::string& badge);
};

}  // namespace station
