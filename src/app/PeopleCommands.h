// The people who may sign in, managed from the command line: on the line's
// database (--line-database) or in the station's own records file. Who
// made each change (the system's user) is on record with it; a PIN is read
// from STATION_PIN or the terminal, never from an argument, and only its
// hash is kept.
#pragma once

#include <QString>
#include <string>

#include "records/People.h"

namespace station {

// Whoever is logged in to the system: a change from the command line names
// them, as no badge signed it.
std::string SystemUser();

struct TAppOptions;

struct TPeopleChange {
  enum class TKind { pcAdd, pcDisable, pcEnable, pcSetRole, pcSetPin };
  TKind Kind = TKind::pcAdd;
  QString Badge;
  QString Name;                    // --add-person
  TRole Role = TRole::roOperator;  // --add-person, --set-role
};

// Makes the change and says what it did. Returns the exit code: 0, 1 when
// the database refused, 2 for a change that cannot be made (an unknown
// badge, a badge taken, no PIN given).
int ChangePeople(const TAppOptions& options);

// --station-plan: sets the station's plan in the records file, on record
// with the system user who set it. Returns the exit code: 0, or 1 when the
// file refused.
int SetStationPlanFrom(const TAppOptions& options);

}  // namespace station
