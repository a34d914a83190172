// The plan set for this station: the one its operators and technicians may
// run from the command line. Any other plan is an engineer's to run, and a
// run on it is an engineering run, left out of the figures. Kept in the
// station's records file; set from the command line, on record.
#pragma once

#include <optional>
#include <string>

#include "Database.h"
#include "Events.h"

namespace station {

struct TStationPlan {
  std::string Name;
  std::string Digest;  // SHA-256 of the plan's file, as its runs record it
};

// None while no plan has been set. Throws TDbError.
std::optional<TStationPlan> StationPlanOnRecord(TDatabase& db);
// Sets it, with `event`, in one transaction. Throws TDbError.
void SetStationPlan(TDatabase& db, const TStationPlan& plan, const TStationEvent& event);

}  // namespace station
