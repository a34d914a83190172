/*
 * Publishes numbered versions of plans to the line's database and reads them back, there or from a
 * station's own copies. PublishPlan gives out the version numbers; KeepPlanCopy stores a plan
 * under the number it already has. NewestPlan and PlanCopies share one query, whose table follows
 * from the engine of the database passed in.
 */
#include "LinePlans.h"

#include <utility>

namespace station {

namespace {

const char* Table(TDatabase& db) { return db.Engine() == TDbEngine::dePostgres ? "plans" : "line_plans"; }

TDbValue Bytes(const std::string& text) { return TBlob(text.begin(), text.end()); }

}  // namespace

int PublishPlan(TDatabase& line, TLinePlan plan, TStationEvent event) {
  // The plan and its event are committed together, so neither is on record without the other.
  TTransaction transaction(line, true);
  // Held to the commit: the next publication of any plan reads the version
  // this one takes. No privilege beyond inserting is needed for it.
  line.Query("SELECT pg_advisory_xact_lock(hashtext('station plans'))");
  // A name with no versions yet gets 1; one whose highest is 3 gets 4. Read without the lock, two
  // publishers could arrive at the same number.
  plan.Version = static_cast<int>(
      AsInt(line.Query("SELECT COALESCE(MAX(version), 0) + 1 FROM plans WHERE name = $1", {plan.Name}).at(0).at(0)));
  line.Execute(
      "INSERT INTO plans (name, version, digest, body, published_by, published_at) VALUES ($1, $2, $3, $4, "
      "$5, $6)",
      {plan.Name, int64_t{plan.Version}, plan.Digest, Bytes(plan.Body), plan.PublishedBy, plan.PublishedAtMs});
  // The caller's own detail, if any, follows the plan's name, version and digest.
  event.Detail = plan.Name + " version " + std::to_string(plan.Version) + " (SHA-256 " + plan.Digest + ")" +
                 (event.Detail.empty() ? "" : ", " + event.Detail);
  InsertEvent(line, event, false);
  transaction.Commit();
  return plan.Version;
}

namespace {

// The limit is pasted into the statement, so it must be a constant with a leading space, or empty
// for every version; the name goes in as a parameter.
std::vector<TLinePlan> Versions(TDatabase& db, const std::string& name, const char* limit) {
  std::vector<TLinePlan> plans;
  for (const TDbRow& row :
       db.Query(std::string("SELECT name, version, digest, body, published_by, published_at FROM ") + Table(db) +
                    " WHERE name = $1 ORDER BY version DESC" + limit,
                {name})) {
    // The reads below must keep the order of the columns in the SELECT.
    TRowReader read(row, Table(db));
    TLinePlan& plan = plans.emplace_back();
    plan.Name = read.Text();
    plan.Version = static_cast<int>(read.Int());
    plan.Digest = read.Text();
    const TBlob& body = read.Blob();
    plan.Body.assign(body.begin(), body.end());
    plan.PublishedBy = read.Text();
    plan.PublishedAtMs = read.Int();
    read.End();
  }
  return plans;
}

}  // namespace

std::optional<TLinePlan> NewestPlan(TDatabase& db, const std::string& name) {
  std::vector<TLinePlan> newest = Versions(db, name, " LIMIT 1");
  if (newest.empty()) return std::nullopt;
  return std::move(newest.front());
}

std::vector<TLinePlan> PlanCopies(TDatabase& records, const std::string& name) { return Versions(records, name, ""); }

// Keeping a version that is already there changes nothing: the first copy stays.
void KeepPlanCopy(TDatabase& records, const TLinePlan& plan) {
  records.Execute(
      "INSERT INTO line_plans (name, version, digest, body, published_by, published_at) VALUES ($1, $2, $3, $4, $5, "
      "$6) ON CONFLICT (name, version) DO NOTHING",
      {plan.Name, int64_t{plan.Version}, plan.Digest, Bytes(plan.Body), plan.PublishedBy, plan.PublishedAtMs});
}

}  // namespace station
