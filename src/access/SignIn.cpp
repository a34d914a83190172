/*
 * Holds the state of one station's sign-in and moves it on with each scan, PIN or sign-out. Badge
 * looks the person up and either signs them in at once or keeps a copy in AwaitingPin_; Pin checks
 * against that copy and, if it matches, makes it Current_. Wrong PINs are counted through Count_
 * where its functions are given, else in WrongPins_. CheckIdle and DropIdlePin measure from
 * LastActivity_ and act only when called, so the owner has to keep calling them.
 */
#include "SignIn.h"

#include "SecretHash.h"
#include "SignInEvents.h"

namespace station {

namespace {

std::string Whom(const TPerson& p) { return WithControlsEscaped(p.Name) + " (" + RoleText(p.Role) + ")"; }

// "an engineer", "a technician".
std::string WithArticle(TRole role) {
  const std::string text = RoleText(role);
  return (text[0] == 'e' || text[0] == 'o' ? "an " : "a ") + text;
}

}  // namespace

// Now_ is declared before LastActivity_ and so is initialised first; the clock could not be called
// here otherwise.
TSignIn::TSignIn(TNow now, std::chrono::minutes idle, TRecord record, TPinCount count)
    : Now_(std::move(now)), Idle_(idle), Record_(std::move(record)), Count_(std::move(count)), LastActivity_(Now_()) {}

bool TSignIn::Waits(const std::string& badge) {
  // With a shared count, the local map is not consulted.
  if (Count_.Read) return Count_.Read(badge).WaitLeft.count() > 0;
  const auto known = WrongPins_.find(badge);
  return known != WrongPins_.end() && Now_() < known->second.WaitUntil;
}

TSignIn::TAnswer TSignIn::WaitFor(const TPerson& person) {
  // The PIN awaited stays awaited: a PIN typed now is refused as a PIN.
  AwaitingPin_ = person;
  return {TStep::sWaiting,
          "Too many wrong PINs for " + WithControlsEscaped(person.Name) + ": wait a minute, then scan again."};
}

TSignIn::TAnswer TSignIn::WrongPin(const TPerson& person) {
  const std::string waits = std::to_string(kWrongPinsBeforeAWait) + " wrong PINs in a row for " +
                            WithControlsEscaped(person.Name) + ": the badge waits a minute.";
  // No Record_ on this path: AddWrong puts the wrong PIN and the wait on record itself.
  if (Count_.AddWrong) {
    if (Count_.AddWrong(person).WaitLeft.count() > 0) return {TStep::sWaiting, waits};
    return {TStep::sPinNeeded, "Wrong PIN. PIN for " + Whom(person) + ":"};
  }
  Record_(events::kWrongPin, "", &person);
  TWrongPins& wrong = WrongPins_[person.Badge];
  if (++wrong.InARow >= kWrongPinsBeforeAWait) {
    // The count starts afresh with the wait: the fifth wrong PIN sets it off, and five more are
    // needed for another.
    wrong.InARow = 0;
    wrong.WaitUntil = Now_() + kPinWait;
    Record_(events::kPinWait, std::to_string(kWrongPinsBeforeAWait) + " wrong PINs in a row: a minute's wait", &person);
    return {TStep::sWaiting, waits};
  }
  return {TStep::sPinNeeded, "Wrong PIN. PIN for " + Whom(person) + ":"};
}

TSignIn::TAnswer TSignIn::Badge(const std::vector<TPerson>& people, const std::string& code) {
  // Whoever was signed in is no longer: the badge switches to its holder.
  if (Current_) SignOut();
  AwaitingPin_.reset();
  Activity();
  const TPerson* person = nullptr;
  // If two people share a code, the last in the list is taken.
  for (const TPerson& p : people)
    if (p.Badge == code) person = &p;
  if (!person) {
    // What was scanned may be a PIN typed where a badge is read: neither
    // the record nor the screen says it, and a digest of a PIN of a few
    // digits would say it to anyone who tried them all.
    Record_(events::kUnknownBadge, "a badge on no one's list (" + std::to_string(code.size()) + " characters)",
            nullptr);
    return {TStep::sRefused, "No one holds that badge."};
  }
  if (person->Disabled) {
    Record_(events::kUnknownBadge, "disabled", person);
    return {TStep::sRefused, "The badge of " + WithControlsEscaped(person->Name) + " is disabled."};
  }
  // Asked before the PIN prompt, so scanning again does not get round a wait.
  if (Waits(code)) return WaitFor(*person);
  if (NeedsPin(person->Role)) {
    if (person->PinHash.empty()) {
      Record_(events::kRefused, "signing in: no PIN is set", person);
      return {TStep::sRefused, WithControlsEscaped(person->Name) + " has no PIN yet (--set-pin sets one)."};
    }
    AwaitingPin_ = *person;
    return {TStep::sPinNeeded, "PIN for " + Whom(*person) + ":"};
  }
  Current_ = *person;
  Record_(events::kSignIn, "", person);
  return {TStep::sSignedIn, "Signed in: " + Whom(*person)};
}

TSignIn::TAnswer TSignIn::Pin(const std::string& pin) {
  Activity();
  if (!AwaitingPin_) return {TStep::sRefused, "Scan your badge first."};
  // A copy, since AwaitingPin_ is emptied below while the person is still needed.
  const TPerson person = *AwaitingPin_;
  // Comes before the PIN check: during a wait even the right PIN is turned down.
  if (Waits(person.Badge)) return WaitFor(person);
  if (!PinMatches(person.PinHash, pin)) return WrongPin(person);
  // A right PIN ends the row, so four wrong ones before it no longer count.
  WrongPins_.erase(person.Badge);
  AwaitingPin_.reset();
  Current_ = person;
  Record_(events::kSignIn, "", &person);
  return {TStep::sSignedIn, "Signed in: " + Whom(person)};
}

void TSignIn::SignOut() {
  AwaitingPin_.reset();
  if (!Current_) return;
  // Copied before the reset, so that the record can still name who left.
  const TPerson person = *Current_;
  Current_.reset();
  Record_(events::kSignOut, "", &person);
}

void TSignIn::Activity() { LastActivity_ = Now_(); }

bool TSignIn::CheckIdle() {
  // Idle time exactly equal to Idle_ already signs out.
  if (!Current_ || Now_() - LastActivity_ < Idle_) return false;
  const TPerson person = *Current_;
  Current_.reset();
  AwaitingPin_.reset();
  Record_(events::kAutoSignOut, "idle for " + std::to_string(Idle_.count()) + " minutes", &person);
  return true;
}

// Puts nothing on record, as no one was signed in by the awaited PIN.
bool TSignIn::DropIdlePin() {
  if (!AwaitingPin_ || Now_() - LastActivity_ < Idle_) return false;
  AwaitingPin_.reset();
  return true;
}

std::string TSignIn::Refusal(TAction action) const {
  std::string text = std::string(ActionText(action)) + " needs " + WithArticle(NeededFor(action));
  if (Current_) text += " (" + WithControlsEscaped(Current_->Name) + " is " + WithArticle(Current_->Role) + ")";
  return text;
}

}  // namespace station
