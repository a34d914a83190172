// Plans published from the line: each publication of a plan's name is a new
// version in the line's database, kept for ever; a station that follows the
// name takes the newest and keeps a copy in its own records for when the
// line is away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Events.h"

namespace station {

struct TLinePlan {
  std::string Name;
  int Version = 0;
  std::string Digest;       // SHA-256 of Body, in hex
  std::string Body;         // the plan's file, as published
  std::string PublishedBy;  // "Eve Roy (badge 300)"
  int64_t PublishedAtMs = 0;
  bool operator==(const TLinePlan&) const = default;
};

// Publishes `plan` (its Version ignored) as the next version of its name in
// the line's database, with `event` (whose detail it completes with the version), in
// one transaction. Two publications at once take turns. Returns the
// version. Throws TDbError.
int PublishPlan(TDatabase& line, TLinePlan plan, TStationEvent event);

// The newest version of `name` on the line, or of the copies kept in a
// station's records; none when there is none. Throws TDbError.
std::optional<TLinePlan> NewestPlan(TDatabase& db, const std::string& name);

// Every copy of `name` a station keeps, newest first. Throws TDbError.
std::vector<TLinePlan> PlanCopies(TDatabase& records, const std::string& name);

// Keeps `plan` among the station's copies (once). Throws TDbError.
void KeepPlanCopy(TDatabase& records, const TLinePlan& plan);

}  // namespace station
