/*
 * Names roles and actions in text and decides which role may do what. Permission is a rank check:
 * NeededFor gives an action's least role, and Allows compares a person's role with it. PIN work is
 * handed to the shared secret hashing, and people whose badge or name holds a control character
 * are filtered out here.
 */
#include "Roles.h"

#include "SecretHash.h"

namespace station {

const char* RoleText(TRole role) {
  switch (role) {
    case TRole::roOperator: return "operator";
    case TRole::roTechnician: return "technician";
    case TRole::roEngineer: return "engineer";
  }
  return "operator";
}

std::optional<TRole> RoleFromText(const std::string& text) {
  // Compares with RoleText, so both directions share one spelling. The match is exact: "Engineer"
  // gives nullopt.
  for (TRole role : {TRole::roOperator, TRole::roTechnician, TRole::roEngineer})
    if (text == RoleText(role)) return role;
  return std::nullopt;
}

TRole NeededFor(TAction action) {
  switch (action) {
    case TAction::aRunPlan:
    case TAction::aClearFifo: return TRole::roOperator;
    case TAction::aChangeChoices:
    case TAction::aBenchPanel: return TRole::roTechnician;
    case TAction::aPlans:
    case TAction::aOtherPlan: return TRole::roEngineer;
  }
  // A value outside the enum needs the highest role.
  return TRole::roEngineer;
}

// Relies on TRole being declared from least to most: an engineer (2) passes where a technician (1)
// is needed.
bool Allows(TRole role, TAction action) { return static_cast<int>(role) >= static_cast<int>(NeededFor(action)); }

const char* ActionText(TAction action) {
  switch (action) {
    case TAction::aRunPlan: return "run the line's plan";
    case TAction::aClearFifo: return "clear a FIFO";
    case TAction::aChangeChoices: return "run without a plan or change its choices";
    case TAction::aPlans: return "save or open a plan";
    case TAction::aOtherPlan: return "run a plan other than the station's";
    case TAction::aBenchPanel: return "open the bench panel";
  }
  return "do that";
}

bool NeedsPin(TRole role) { return role != TRole::roOperator; }

bool StartPinHashing() { return StartSodium(); }

std::string HashPin(const std::string& pin) { return HashSecret(pin); }

bool PinMatches(const std::string& hash, const std::string& pin) { return SecretMatches(hash, pin); }

bool HasControlCharacter(const std::string& text) {
  // Unsigned, because bytes of UTF-8 letters would be negative in a signed char and pass for
  // control characters.
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string WithControlsEscaped(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      // High digit, then low: a line break (0x0a) comes out as \x0a.
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<TPerson> UsablePeople(const std::vector<TPerson>& list, std::string& leftOut) {
  std::vector<TPerson> usable;
  // Appends to `leftOut` without clearing it.
  for (const TPerson& person : list)
    if (HasControlCharacter(person.Badge) || HasControlCharacter(person.Name))
      leftOut +=
          (leftOut.empty() ? "" : ", ") + WithControlsEscaped(person.Badge) + " " + WithControlsEscaped(person.Name);
    else
      usable.push_back(person);
  return usable;
}

}  // namespace station
