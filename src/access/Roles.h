// The people who may sign in at a station and what each role may do.
//
// A badge is an identity, not a secret: anyone holding a badge, or its code,
// can scan it. So what a technician or an engineer may do and an operator
// may not needs their PIN as well; a PIN is kept only as its argon2id hash.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace station {

enum class TRole { roOperator, roTechnician, roEngineer };

const char* RoleText(TRole role);
std::optional<TRole> RoleFromText(const std::string& text);

// What a person may be allowed to do at a station.
enum class TAction {
  aRunPlan,        // run the line's plan, its choices locked; scan serials
  aClearFifo,      // the FIFO-clear buttons
  aChangeChoices,  // run without a plan, change the choices, RunSingleTest, VerboseLog
  aPlans,          // save a plan, open another
  aOtherPlan,      // run a plan other than the station's (--plan)
  aBenchPanel,     // the bench panel of a simulated bench
};

bool Allows(TRole role, TAction action);
// The least role that may.
TRole NeededFor(TAction action);
// "run without a plan or change its choices", as a refusal names the action.
const char* ActionText(TAction action);
// Whether the role signs in with a PIN after the badge.
bool NeedsPin(TRole role);

struct TPerson {
  std::string Badge;  // what the badge scanner types
  std::string Name;
  TRole Role = TRole::roOperator;
  std::string PinHash;  // argon2id, for roles that need a PIN; empty: none set
  bool Disabled = false;
  bool operator==(const TPerson&) const = default;
};

// Hashing and checking PINs (libsodium's argon2id). False when libsodium
// cannot start, which no sign-in then survives.
bool StartPinHashing();
std::string HashPin(const std::string& pin);
bool PinMatches(const std::string& hash, const std::string& pin);

// Whether `text` holds a control character (a line break, a tab, an
// escape...), which no scanner types and no name needs: such a badge or name
// could forge a line of the output. Refused wherever people are added.
bool HasControlCharacter(const std::string& text);
// `text` with each control character written as \xHH, for the output.
std::string WithControlsEscaped(const std::string& text);
// The people of `list` whose badge and name hold no control character; the
// others, as the output may show them, in `leftOut`.
std::vector<TPerson> UsablePeople(const std::vector<TPerson>& list, std::string& leftOut);

}  // namespace station
