// What people did at a station, on record beside its runs: signing in and
// out, a PIN refused and the wait after five, an action refused, a plan
// saved or opened, a change to the people list. Kept in the station's file
// first, then sent to the line exactly once, as runs are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Database.h"
#include "access/SignInEvents.h"

namespace station {

struct TStationEvent {
  std::string EventId;  // a UUID
  std::string Station;
  int64_t AtMs = 0;
  // Who: the person signed in (or signing in); empty for a change made from
  // the command line, whose Detail names the system user.
  std::string Badge;
  std::string Name;
  std::string Role;
  std::string Kind;
  std::string Detail;
  bool operator==(const TStationEvent&) const = default;
};

// The kinds of signing in are the sign-in's own (access/SignInEvents.h).
namespace events {
inline constexpr const char* kPlanSaved = "plan saved";
inline constexpr const char* kPlanOpened = "plan opened";
inline constexpr const char* kPeopleChanged = "people changed";
inline constexpr const char* kStationPlanSet = "station plan set";
inline constexpr const char* kPlanPublished = "plan published";
inline constexpr const char* kPlanTaken = "plan taken from the line";
inline constexpr const char* kPlanRefused = "plan refused";
}  // namespace events

// A new event, its id and time given.
TStationEvent NewEvent(const std::string& station, const std::string& kind, const std::string& detail);

// Writes the event; in a station's file it also waits for the line. Throws
// TDbError.
void WriteEvent(TDatabase& db, const TStationEvent& event, bool waitsForTheLine);
// The same, within the caller's transaction.
void InsertEvent(TDatabase& db, const TStationEvent& event, bool waitsForTheLine);
// The badge's wrong PINs in a row on record, back to its last sign-in or
// wait, and how long a wait that began at most a minute before `nowMs` has
// left, in milliseconds. Throws TDbError.
struct TWrongPinsOnRecord {
  int InARow = 0;
  int64_t WaitLeftMs = 0;
};
TWrongPinsOnRecord WrongPinsOnRecord(TDatabase& db, const std::string& badge, int64_t nowMs, int64_t waitMs);

std::vector<TStationEvent> LoadEvents(TDatabase& db, const std::string& where = {},
                                      const std::vector<TDbValue>& params = {});

// Puts `wrongPin` on record, and `pinWait` too where that makes
// `wrongBeforeAWait` in a row: one transaction, so that wrong PINs tried at
// once by several processes count as many. The count and wait after it.
TWrongPinsOnRecord CountWrongPin(TDatabase& db, const TStationEvent& wrongPin, const TStationEvent& pinWait,
                                 int wrongBeforeAWait, int64_t waitMs);

}  // namespace station
