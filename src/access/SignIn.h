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

#include "Roles.h"

namespace station {

class TSignIn {
 public:
  using TNow = std::function<std::chrono::steady_clock::time_point()>;
  // kind (an events:: kind), detail, and who it is about (none for a badge
  // nobody holds).
  using TRecord = std::function<void(const std::string& kind, const std::string& detail, const TPerson* who)>;

  static constexpr int kWrongPinsBeforeAWait = 5;
  static constexpr auto kPinWait = std::chrono::minutes(1);

  // How a badge's wrong PINs stand.
  struct TPinHistory {
    int WrongInARow = 0;
    std::chrono::milliseconds WaitLeft{0};
  };
  // Wrong PINs kept where every process of the station sees them, so that a
  // restart, or scripted runs (a process each, several at once), neither
  // wipe nor outrun the count. `Read` says how a badge stands, read afresh
  // at each step; `AddWrong` puts a wrong PIN of `person` on record, and the
  // wait once it is due, in one go, and says how the badge stands after.
  // Without them, this sign-in counts on its own.
  struct TPinCount {
    std::function<TPinHistory(const std::string& badge)> Read;
    std::function<TPinHistory(const TPerson& person)> AddWrong;
  };

  TSignIn(TNow now, std::chrono::minutes idle, TRecord record, TPinCount count = {});

  // sWaiting: the badge waits after wrong PINs; what is typed next is still
  // taken for a PIN, so that none lands where a badge is read.
  enum class TStep { sSignedIn, sPinNeeded, sWaiting, sRefused };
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
  // A PIN awaited for the idle time is awaited no more; true when it was.
  bool DropIdlePin();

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
  const TPinCount Count_;
  std::optional<TPerson> Current_;
  std::optional<TPerson> AwaitingPin_;
  std::chrono::steady_clock::time_point LastActivity_;
  struct TWrongPins {
    int InARow = 0;
    std::chrono::steady_clock::time_point WaitUntil{};
  };
  std::map<std::string, TWrongPins> WrongPins_;  // by badge, where there is no count on record
  bool Waits(const std::string& badge);
  TAnswer WaitFor(const TPerson& person);
  // A wrong PIN of the person awaited: counted, and the wait once it is due.
  TAnswer WrongPin(const TPerson& person);
};

}  // namespace station
