/*
 * Runs the sign-in as a small state machine: nobody, a person in AwaitingPin_, or a person in
 * Current_, and the two are never set together. Badge ends the current session, then refuses,
 * signs in, or leaves the person awaiting a PIN, which Pin checks. WrongPins_ counts failures by
 * badge, so scanning again does not reset them. CheckIdle has to be called from outside, as
 * nothing here runs a timer of its own.
 */
#include "SignIn.h"

#include "Events.h"

namespace station {

namespace {

std::string Whom(const TPerson& p) { return p.Name + " (" + RoleText(p.Role) + ")"; }

// "an engineer", "a technician".
std::string WithArticle(TRole role) {
  const std::string text = RoleText(role);
  return (text[0] == 'e' || text[0] == 'o' ? "an " : "a ") + text;
}

}  // namespace

// Reads the clock through Now_, as `now` has been moved from; this relies on Now_ being declared
// before LastActivity_.
TSignIn::TSignIn(TNow now, std::chrono::minutes idle, TRecord record, TPinHistorySource history)
    : Now_(std::move(now)), Idle_(idle), Record_(std::move(record)), History_(std::move(history)), LastActivity_(Now_()) {}

// History_ is asked only when the badge has no entry; later calls count in memory. With 3 wrong
// PINs on record, the second one here is the fifth and starts the wait. The reference holds until
// the badge's entry is erased.
TSignIn::TWrongPins& TSignIn::WrongPinsOf(const std::string& badge) {
  const auto known = WrongPins_.find(badge);
  if (known != WrongPins_.end()) return known->second;
  TWrongPins& wrong = WrongPins_[badge];
  if (History_) {
    const TPinHistory history = History_(badge);
    wrong.InARow = history.WrongInARow;
    if (history.WaitLeft.count() > 0) wrong.WaitUntil = Now_() + history.WaitLeft;
  }
  return wrong;
}

TSignIn::TAnswer TSignIn::Badge(const std::vector<TPerson>& people, const std::string& code) {
  // Whoever was signed in is no longer: the badge switches to its holder.
  if (Current_) SignOut();
  AwaitingPin_.reset();
  Activity();
  const TPerson* person = nullptr;
  for (const TPerson& p : people)
    if (p.Badge == code) person = &p;
  if (!person) {
    Record_(events::kUnknownBadge, "badge " + code, nullptr);
    return {TStep::sRefused, "No one holds the badge " + code + "."};
  }
  if (person->Disabled) {
    Record_(events::kUnknownBadge, "disabled", person);
    return {TStep::sRefused, "The badge of " + person->Name + " is disabled."};
  }
  // Comes after the checks above, so that unknown codes get no entry in WrongPins_.
  if (Now_() < WrongPinsOf(code).WaitUntil)
    return {TStep::sRefused, "Too many wrong PINs for " + person->Name + ": wait a minute, then scan again."};
  if (NeedsPin(person->Role)) {
    if (person->PinHash.empty()) {
      Record_(events::kRefused, "signing in: no PIN is set", person);
      return {TStep::sRefused, person->Name + " has no PIN yet (--set-pin sets one)."};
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
  // A copy, since AwaitingPin_ is reset below while the person is still needed.
  const TPerson person = *AwaitingPin_;
  TWrongPins& wrong = WrongPinsOf(person.Badge);
  if (Now_() < wrong.WaitUntil)
    return {TStep::sRefused, "Too many wrong PINs for " + person.Name + ": wait a minute, then scan again."};
  if (!PinMatches(person.PinHash, pin)) {
    Record_(events::kWrongPin, "", &person);
    if (++wrong.InARow >= kWrongPinsBeforeAWait) {
      // The wait replaces the count: once it is over, the badge has five tries again.
      wrong.InARow = 0;
      wrong.WaitUntil = Now_() + kPinWait;
      AwaitingPin_.reset();
      Record_(events::kPinWait, std::to_string(kWrongPinsBeforeAWait) + " wrong PINs in a row: a minute's wait",
              &person);
      return {TStep::sRefused, std::to_string(kWrongPinsBeforeAWait) + " wrong PINs in a row for " + person.Name +
                                   ": the badge waits a minute."};
    }
    return {TStep::sPinNeeded, "Wrong PIN. PIN for " + Whom(person) + ":"};
  }
  WrongPins_.erase(person.Badge);
  AwaitingPin_.reset();
  Current_ = person;
  Record_(events::kSignIn, "", &person);
  return {TStep::sSignedIn, "Signed in: " + Whom(person)};
}

void TSignIn::SignOut() {
  AwaitingPin_.reset();
  if (!Current_) return;
  // Current_ is empty before Record_ runs, so the copy is what its pointer refers to.
  const TPerson person = *Current_;
  Current_.reset();
  Record_(events::kSignOut, "", &person);
}

void TSignIn::Activity() { LastActivity_ = Now_(); }

bool TSignIn::CheckIdle() {
  // With an idle time of 10 minutes, 9:59 returns false and 10:00 signs out.
  if (!Current_ || Now_() - LastActivity_ < Idle_) return false;
  const TPerson person = *Current_;
  Current_.reset();
  AwaitingPin_.reset();
  Record_(events::kAutoSignOut, "idle for " + std::to_string(Idle_.count()) + " minutes", &person);
  return true;
}

std::string TSignIn::Refusal(TAction action) const {
  std::string text = std::string(ActionText(action)) + " needs " + WithArticle(NeededFor(action));
  if (Current_) text += " (" + Current_->Name + " is " + WithArticle(Current_->Role) + ")";
  return text;
}

}  // namespace station
