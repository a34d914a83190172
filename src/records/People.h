// The list of the people who may sign in at a station, kept in the line's
// database and copied into each station's file (so that people sign in while
// the line is away), or in the station's file alone where there is no line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Events.h"
#include "access/Roles.h"

namespace station {

// The list, in any records database. Throws TDbError.
std::vector<TPerson> LoadPeople(TDatabase& db);
std::optional<TPerson> FindPerson(TDatabase& db, const std::string& badge);
void SavePerson(TDatabase& db, const TPerson& person);
// Replaces the whole list with `people` (a station's copy of the line's),
// and marks the file's list as the line's; `event`, if any, goes on record
// with it.
void ReplacePeople(TDatabase& db, const std::vector<TPerson>& people,
                   const std::optional<TStationEvent>& event = std::nullopt);
// Whether the file's list is a copy of the line's: it is changed on the line.
bool PeopleAreTheLines(TDatabase& db);

}  // namespace station
