/*
 * Keeps the station's plan as two rows of the meta table, read as a pair and written together with
 * the event.
 */
#include "StationPlan.h"

namespace station {

std::optional<TStationPlan> StationPlanOnRecord(TDatabase& db) {
  // The join yields a row only when both keys exist, so half a pair reads as no plan.
  const auto rows = db.Query(
      "SELECT n.value, d.value FROM meta n, meta d WHERE n.key = 'station_plan_name' AND d.key = "
      "'station_plan_digest'");
  if (rows.empty()) return std::nullopt;
  TRowReader read(rows[0], "the station's plan");
  TStationPlan plan;
  plan.Name = read.Text();
  plan.Digest = read.Text();
  read.End();
  return plan;
}

void SetStationPlan(TDatabase& db, const TStationPlan& plan, const TStationEvent& event) {
  TTransaction transaction(db, true);
  for (const auto& [key, value] :
       {std::pair{"station_plan_name", plan.Name}, std::pair{"station_plan_digest", plan.Digest}})
    db.Execute("INSERT INTO meta (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
               {std::string(key), value});
  // Before Commit, so that plan and event share the transaction.
  InsertEvent(db, event, true);
  transaction.Commit();
}

}  // namespace station
