/*
 * Reads and writes the people table of whichever database it is given, the line's or a station's.
 * PersonOf turns a row into a person for both LoadPeople and FindPerson, and ReplacePeople saves
 * each person through SavePerson.
 */
#include "People.h"

#include "Events.h"
#include "model/RunRecord.h"

namespace station {

namespace {

TPerson PersonOf(const TDbRow& row) {
  // Reads by position, so the order must stay that of kColumns; SavePerson's values follow it too.
  TRowReader read(row, "people");
  TPerson p;
  p.Badge = read.Text();
  p.Name = read.Text();
  // A role text that RoleFromText does not know is read as an operator's.
  p.Role = RoleFromText(read.Text()).value_or(TRole::roOperator);
  p.PinHash = read.Text();
  p.Disabled = read.Flag();
  read.End();
  return p;
}

constexpr const char* kColumns = "badge, name, role, pin_hash, disabled";

}  // namespace

std::vector<TPerson> LoadPeople(TDatabase& db) {
  std::vector<TPerson> people;
  for (const TDbRow& row : db.Query(std::string("SELECT ") + kColumns + " FROM people ORDER BY badge"))
    people.push_back(PersonOf(row));
  return people;
}

std::optional<TPerson> FindPerson(TDatabase& db, const std::string& badge) {
  const auto rows = db.Query(std::string("SELECT ") + kColumns + " FROM people WHERE badge = $1", {badge});
  if (rows.empty()) return std::nullopt;
  return PersonOf(rows[0]);
}

void SavePerson(TDatabase& db, const TPerson& p) {
  db.Execute(std::string("INSERT INTO people (") + kColumns +
                 ", changed_at) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (badge) DO UPDATE SET name = "
                 "excluded.name, role = excluded.role, pin_hash = excluded.pin_hash, disabled = excluded.disabled, "
                 "changed_at = excluded.changed_at",
             {p.Badge, p.Name, std::string(RoleText(p.Role)), p.PinHash, int64_t{p.Disabled}, UtcNowMs()});
}

void ReplacePeople(TDatabase& db, const std::vector<TPerson>& people, const std::optional<TStationEvent>& event) {
  TTransaction transaction(db, true);
  // The delete, the new rows, the event and the mark share one transaction: if one fails before
  // the commit, the old list stays.
  db.Execute("DELETE FROM people");
  for (const TPerson& person : people) SavePerson(db, person);
  if (event) InsertEvent(db, *event, true);
  db.Execute("INSERT INTO meta (key, value) VALUES ('people_from_line', '1') ON CONFLICT (key) DO NOTHING");
  transaction.Commit();
}

bool PeopleAreTheLines(TDatabase& db) { return !db.Query("SELECT 1 FROM meta WHERE key = 'people_from_line'").empty(); }

}  // namespace station
