#include "Events.h"

#include <algorithm>
#include <atomic>

#include "model/RunRecord.h"
#include "platform/Uuid.h"

namespace station {

TStationEvent NewEvent(const std::string& station, const std::string& kind, const std::string& detail) {
  TStationEvent event;
  event.EventId = NewUuid();
  event.Station = station;
  // Events a millisecond apart would come back in no order: each takes a
  // later millisecond than the one before it.
  static std::atomic<int64_t> last{0};
  int64_t before = last.load();
  int64_t at = 0;
  do at = std::max(UtcNowMs(), before + 1);
  while (!last.compare_exchange_weak(before, at));
  event.AtMs = at;
  event.Kind = kind;
  event.Detail = detail;
  return event;
}

void WriteEvent(TDatabase& db, const TStationEvent& e, bool waitsForTheLine) {
  TTransaction transaction(db, true);
  InsertEvent(db, e, waitsForTheLine);
  transaction.Commit();
}

void InsertEvent(TDatabase& db, const TStationEvent& e, bool waitsForTheLine) {
  db.Execute(
      "INSERT INTO events (event_id, station, at, badge, name, role, kind, detail) VALUES ($1, $2, $3, $4, $5, $6, "
      "$7, $8) ON CONFLICT (event_id) DO NOTHING",
      {e.EventId, e.Station, e.AtMs, e.Badge, e.Name, e.Role, e.Kind, e.Detail});
  if (waitsForTheLine)
    db.Execute("INSERT INTO events_pending (event_id, at) VALUES ($1, $2) ON CONFLICT (event_id) DO NOTHING",
               {e.EventId, e.AtMs});
}

TWrongPinsOnRecord WrongPinsOnRecord(TDatabase& db, const std::string& badge, int64_t nowMs, int64_t waitMs) {
  TWrongPinsOnRecord found;
  for (const TDbRow& r :
       db.Query("SELECT kind, at FROM events WHERE badge = $1 AND kind IN ($2, $3, $4) ORDER BY at "
                "DESC, event_id DESC LIMIT 20",
                {badge, std::string(events::kWrongPin), std::string(events::kPinWait), std::string(events::kSignIn)})) {
    TRowReader read(r, "a sign-in event");
    const std::string kind = read.Text();
    const int64_t at = read.Int();
    read.End();
    if (kind == events::kWrongPin) {
      ++found.InARow;
      continue;
    }
    if (kind == events::kPinWait) found.WaitLeftMs = std::max<int64_t>(0, at + waitMs - nowMs);
    break;
  }
  return found;
}

std::vector<TStationEvent> LoadEvents(TDatabase& db, const std::string& where, const std::vector<TDbValue>& params) {
  std::vector<TStationEvent> events;
  for (const TDbRow& r : db.Query("SELECT event_id, station, at, badge, name, role, kind, detail FROM events " + where +
                                      " ORDER BY at, event_id",
                                  params)) {
    TRowReader read(r, "events");
    TStationEvent event{read.Text(), read.Text(), read.Int(),  read.Text(),
                        read.Text(), read.Text(), read.Text(), read.Text()};
    read.End();
    events.push_back(std::move(event));
  }
  return events;
}

TWrongPinsOnRecord CountWrongPin(TDatabase& db, const TStationEvent& wrongPin, const TStationEvent& pinWait,
                                 int wrongBeforeAWait, int64_t waitMs) {
  // One transaction from the count to the wait, taken for writing at once:
  // processes that try at the same moment count one after the other.
  TTransaction transaction(db, true);
  // On the line's server, stations count one after the other per badge, as
  // SQLite's write lock makes them take turns on a station's file.
  if (db.Engine() == TDbEngine::dePostgres) db.Query("SELECT pg_advisory_xact_lock(hashtext($1))", {wrongPin.Badge});
  // Stamped after every event of the badge already on record, so that the
  // count reads them in the order they were counted, whichever process made
  // its event first.
  const int64_t last = AsInt(db.Query("SELECT max(at) FROM events WHERE badge = $1", {wrongPin.Badge}).at(0).at(0));
  TStationEvent wrong = wrongPin, wait = pinWait;
  wrong.AtMs = std::max(wrong.AtMs, last + 1);
  wait.AtMs = std::max(wait.AtMs, wrong.AtMs + 1);
  // A station's file keeps them for the line too; the line has them.
  const bool waitsForTheLine = db.Engine() == TDbEngine::deSqlite;
  InsertEvent(db, wrong, waitsForTheLine);
  TWrongPinsOnRecord found = WrongPinsOnRecord(db, wrong.Badge, wrong.AtMs, waitMs);
  if (found.WaitLeftMs == 0 && found.InARow >= wrongBeforeAWait) {
    InsertEvent(db, wait, waitsForTheLine);
    found = {0, waitMs};
  }
  transaction.Commit();
  return found;
}

}  // namespace station
