/*
 * Copies what a station has recorded to the line's database and brings the line's people and plans
 * back, on a thread of its own. Run makes passes: each opens the two databases if they are closed,
 * writes the station's row, sends waiting runs batch by batch, and once no run is left sends
 * events and fetches people and plans. A row leaves line_pending or events_pending only after the
 * server has taken it. Callers reach the thread through fields under Mutex_, with Changed_ waking
 * either side. A database that fails is closed, and a later pass opens it again.
 */
#include "LineUploader.h"

#include <ctime>
#include <utility>

#include "Events.h"
#include "RecordStore.h"
#include "RunRows.h"
#include "Schema.h"
#include "model/RunRecord.h"
#include "platform/CalendarTime.h"

namespace station {

namespace {

constexpr std::chrono::milliseconds kRecordsNotReadyPoll{50};

std::string ClockTime(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const std::tm local = LocalTime(seconds);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

std::string RunsWaiting(int64_t n) { return std::to_string(n) + (n == 1 ? " run waiting" : " runs waiting"); }

}  // namespace

std::string LineStatusText(const TLineStatus& s) {
  switch (s.State) {
    case TLineStatus::TState::lsStarting: return "Line database: starting";
    case TLineStatus::TState::lsUpToDate: return "Line database: up to date";
    case TLineStatus::TState::lsWaiting: return "Line database: " + RunsWaiting(s.Waiting);
    case TLineStatus::TState::lsUnreachable:
      return "Line database: unreachable since " + ClockTime(s.UnreachableSinceMs) + " (" + s.Reason + ")" +
             (s.Waiting > 0 ? "; " + RunsWaiting(s.Waiting) : "");
  }
  return {};
}

std::unique_ptr<TDatabase> OpenLineDatabase(const TLineAddress& line, bool mayMakeTables) {
  auto db = std::make_unique<TPostgresDatabase>(line);
  const int version = SchemaVersion(*db);
  // A higher version is refused, an equal one is used as it stands, and only a lower one goes on
  // to the making of tables.
  if (version > kSchemaVersion)
    throw TDbError(TDbFault::dfNewerSchema, "the line database was made by a newer station (schema " +
                                                std::to_string(version) + "; this station knows up to " +
                                                std::to_string(kSchemaVersion) + ")");
  if (version == kSchemaVersion) return db;
  if (!mayMakeTables)
    throw TDbError(TDbFault::dfRejected, "the line database has no tables of this station's schema yet");
  try {
    EnsureSchema(*db);
  } catch (const TDbError& error) {
    // Only a refusal gets the advice below; a connection that broke meanwhile, say, keeps its own
    // fault and reason.
    if (error.Fault != TDbFault::dfRejected) throw;
    throw TDbError(TDbFault::dfRejected,
                   "the line database's tables are missing or old, and this role may not make them (run "
                   "--init-line-database as their owner)");
  }
  return db;
}

TLineUploader::TLineUploader(std::string recordsPath, TLineAddress line, TLineUploaderOptions options)
    : RecordsPath_(std::move(recordsPath)),
      Line_(std::move(line)),
      Options_(std::move(options)),
      Thread_([this] { Run(); }) {}

TLineUploader::~TLineUploader() {
  {
    // Set under the lock, so that the thread cannot miss it between testing its condition and
    // going to sleep. The join then keeps the members alive until the thread has left them.
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
  }
  Changed_.notify_all();
  Thread_.join();
}

void TLineUploader::Nudge() {
  {
    std::lock_guard lock(Mutex_);
    Nudged_ = true;
  }
  Changed_.notify_all();
}

void TLineUploader::SetStationState(TStationState state) {
  {
    std::lock_guard lock(Mutex_);
    // An equal state sets off no pass, so a caller may report the same state as often as it likes.
    if (StationState_ == state) return;
    StationState_ = std::move(state);
    Nudged_ = true;
  }
  Changed_.notify_all();
}

void TLineUploader::WriteStationState(int64_t waiting) {
  std::optional<TStationState> state;
  {
    // Copied under the lock and written without it: a slow server then holds up no caller of
    // SetStationState.
    std::lock_guard lock(Mutex_);
    state = StationState_;
  }
  if (!state) return;
  // With the default Poll of 5000 ms, an unchanged state and count are written again once 4500 ms
  // have passed; a change in either is written without that wait.
  const auto now = std::chrono::steady_clock::now();
  // A poll is a little more than Poll apart: a tenth of it short counts as due.
  if (state == StateWritten_ && waiting == WaitingWritten_ && now - StateWrittenAt_ < Options_.Poll * 9 / 10) return;
  const TStationState& s = *state;
  Server_->Execute(
      "INSERT INTO stations (station, version, plan_name, plan_digest, state, state_detail, fixture_notice, "
      "runs_waiting, operator, update_seconds, last_seen, plan_version) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
      "$10, now(), $11) ON CONFLICT (station) DO UPDATE SET version = EXCLUDED.version, plan_name = "
      "EXCLUDED.plan_name, plan_digest = EXCLUDED.plan_digest, state = EXCLUDED.state, state_detail = "
      "EXCLUDED.state_detail, fixture_notice = EXCLUDED.fixture_notice, runs_waiting = EXCLUDED.runs_waiting, "
      "operator = EXCLUDED.operator, update_seconds = EXCLUDED.update_seconds, last_seen = EXCLUDED.last_seen, "
      "plan_version = EXCLUDED.plan_version",
      {s.Station, s.Version, s.PlanName, s.PlanDigest, s.State, s.Detail, s.FixtureNotice, waiting, s.Operator,
       static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(Options_.Poll).count()),
       int64_t{s.PlanVersion}});
  // Remembered only when the server has taken the row: after a throw, a changed state still
  // differs from the one remembered and is tried again.
  StateWritten_ = state;
  WaitingWritten_ = waiting;
  StateWrittenAt_ = now;
}

bool TLineUploader::SendEvents() {
  while (true) {
    std::vector<TStationEvent> waiting;
    try {
      // Takes the oldest events up to Batch. Each is deleted below once sent, so the next turn of
      // the loop finds the ones after them, and an empty answer ends it.
      waiting = LoadEvents(*Local_,
                           "WHERE event_id IN (SELECT event_id FROM events_pending ORDER BY at, event_id "
                           "LIMIT $1)",
                           {int64_t{Options_.Batch}});
    } catch (const TDbError& error) {
      Local_.reset();
      Unreachable(std::string("the records here cannot be read: ") + error.what());
      return false;
    }
    if (waiting.empty()) return true;
    for (const TStationEvent& event : waiting) {
      try {
        // Sent again after a lost acknowledgement, it finds itself there.
        WriteEvent(*Server_, event, false);
      } catch (const TDbError& error) {
        Server_.reset();
        Unreachable(error.what());
        return false;
      }
      try {
        // Deleted after the server's write, never before: a failure in between costs a second
        // sending, not the event.
        Local_->Execute("DELETE FROM events_pending WHERE event_id = $1", {event.EventId});
      } catch (const TDbError& error) {
        Local_.reset();
        Unreachable(std::string("the records here cannot be written: ") + error.what());
        return false;
      }
    }
  }
}

void TLineUploader::FollowPlan(const std::string& name, int version) {
  std::lock_guard lock(Mutex_);
  PlanFollowed_ = name;
  PlanVersionHeld_ = version;
  // A plan found for the earlier name but not yet taken is dropped, so TakeNewPlan cannot hand it
  // out under the new one.
  NewPlan_.reset();
}

std::optional<TLinePlan> TLineUploader::TakeNewPlan() {
  std::lock_guard lock(Mutex_);
  return std::exchange(NewPlan_, std::nullopt);
}

bool TLineUploader::CopyNewerPlan() {
  std::string name;
  int held = 0;
  {
    std::lock_guard lock(Mutex_);
    name = PlanFollowed_;
    held = PlanVersionHeld_;
  }
  if (name.empty()) return true;
  std::optional<TLinePlan> newest;
  try {
    newest = NewestPlan(*Server_, name);
  } catch (const TDbError& error) {
    Server_.reset();
    Unreachable(error.what());
    return false;
  }
  // Versions only move forward: holding 3, the station takes 5 but passes over 3 or 2.
  if (!newest || newest->Version <= held) return true;
  try {
    KeepPlanCopy(*Local_, *newest);
  } catch (const TDbError& error) {
    Local_.reset();
    Unreachable(std::string("the records here cannot be written: ") + error.what());
    return false;
  }
  std::lock_guard lock(Mutex_);
  // The lock was free during the queries, so FollowPlan may have changed the name or the version
  // held. A plan that no longer fits stays among the copies but is not handed over.
  if (PlanFollowed_ != name || newest->Version <= PlanVersionHeld_) return true;
  // Raised at the handing over, not when the plan is taken, so the next pass does not offer the
  // same version again. A still newer one replaces an offer nobody took.
  PlanVersionHeld_ = newest->Version;
  NewPlan_ = std::move(newest);
  if (Wake_) Wake_();
  return true;
}

bool TLineUploader::CopyPeople() {
  std::vector<TPerson> people;
  try {
    people = LoadPeople(*Server_);
  } catch (const TDbError& error) {
    Server_.reset();
    Unreachable(error.what());
    return false;
  }
  // PeopleCopied_ starts with no value, so the first pass to get here copies the list even when it
  // is empty.
  if (people == PeopleCopied_) return true;
  // A badge or a name with a control character could forge a line of a
  // station's output: such a person is left out of the copy, on record.
  std::string leftOut;
  const std::vector<TPerson> usable = UsablePeople(people, leftOut);
  std::string station;
  {
    std::lock_guard lock(Mutex_);
    if (StationState_) station = StationState_->Station;
  }
  try {
    std::optional<TStationEvent> refusal;
    if (!leftOut.empty())
      refusal =
          NewEvent(station, events::kPeopleChanged,
                   "left out of the copy of the line's list, a control character in the badge or the name: " + leftOut);
    ReplacePeople(*Local_, usable, refusal);
  } catch (const TDbError& error) {
    Local_.reset();
    Unreachable(std::string("the records here cannot be written: ") + error.what());
    return false;
  }
  // Keeps the list as the server gave it, with those left out: compared with the filtered list,
  // the next pass would see a change and record the same refusal again. It is set only once the
  // copy has been committed.
  PeopleCopied_ = std::move(people);
  return true;
}

TLineStatus TLineUploader::Status() const {
  std::lock_guard lock(Mutex_);
  return Status_;
}

void TLineUploader::SetWake(std::function<void()> wake) {
  std::lock_guard lock(Mutex_);
  Wake_ = std::move(wake);
}

bool TLineUploader::WaitUpToDate(std::chrono::milliseconds limit) {
  std::unique_lock lock(Mutex_);
  return Changed_.wait_for(lock, limit, [this] { return Status_.State == TLineStatus::TState::lsUpToDate; });
}

void TLineUploader::SetStatus(const TLineStatus& status) {
  std::lock_guard lock(Mutex_);
  // An unchanged status wakes nobody. Wake_ runs below with Mutex_ held, so a callback that called
  // Status() or Nudge() would lock up.
  if (status == Status_) return;
  Status_ = status;
  if (Wake_) Wake_();
  Changed_.notify_all();
}

void TLineUploader::Unreachable(const std::string& reason) {
  TLineStatus status;
  status.State = TLineStatus::TState::lsUnreachable;
  status.Reason = reason;
  {
    std::lock_guard lock(Mutex_);
    // Unreachable since the first failure, not the latest retry.
    status.UnreachableSinceMs =
        Status_.State == TLineStatus::TState::lsUnreachable ? Status_.UnreachableSinceMs : UtcNowMs();
  }
  try {
    // Counted outside the lock, as it reads the file. Where the caller has just closed Local_,
    // Waiting stays 0 and the status text mentions no runs.
    if (Local_) status.Waiting = AsInt(Local_->Query("SELECT COUNT(*) FROM line_pending").at(0).at(0));
  } catch (const TDbError&) {
    Local_.reset();
  }
  SetStatus(status);
}

bool TLineUploader::Sleep(std::chrono::milliseconds limit, bool nudgeWakes) {
  std::unique_lock lock(Mutex_);
  Changed_.wait_for(lock, limit, [&] { return Stopping_ || (nudgeWakes && Nudged_); });
  // A nudge that came during a pass is still set here and ends the wait at once, so it is not
  // lost. When nudges may not wake, the flag is left for the next sleep that heeds them.
  if (nudgeWakes) Nudged_ = false;
  return !Stopping_;
}

TLineUploader::TPass TLineUploader::Pass() {
  try {
    if (!Local_) Local_ = OpenRecordsForUpload(RecordsPath_);
  } catch (const TDbError& error) {
    // At start-up the recorder may not have made the file yet: that is no
    // fault of the line's.
    if (error.Fault == TDbFault::dfNotReady) return TPass::pRecordsNotReady;
    Unreachable(std::string("the records here cannot be read: ") + error.what());
    return TPass::pFailed;
  }
  try {
    if (!Server_) Server_ = OpenLineDatabase(Line_, true);
  } catch (const TDbError& error) {
    Unreachable(error.what());
    return TPass::pFailed;
  }
  while (true) {
    {
      std::lock_guard lock(Mutex_);
      if (Stopping_) return TPass::pSent;
    }
    std::vector<std::string> waiting;
    int64_t count = 0;
    try {
      // With 120 runs waiting and a Batch of 50, the loop sends 50, 50 and 20, then finds none and
      // turns to the events. The count covers all that wait, not just the batch.
      for (const TDbRow& row : Local_->Query("SELECT run_id FROM line_pending ORDER BY started_at, run_id LIMIT $1",
                                             {int64_t{Options_.Batch}}))
        waiting.push_back(AsText(row[0]));
      count = AsInt(Local_->Query("SELECT COUNT(*) FROM line_pending").at(0).at(0));
    } catch (const TDbError& error) {
      Local_.reset();
      Unreachable(std::string("the records here cannot be read: ") + error.what());
      return TPass::pFailed;
    }
    // How the station stands goes first: a backlog must not hide it.
    try {
      WriteStationState(count);
    } catch (const TDbError& error) {
      Server_.reset();
      Unreachable(error.what());
      return TPass::pFailed;
    }
    if (waiting.empty()) {
      // The order of the calls and the stop at the first failure both matter: a call that fails
      // has closed Local_ or Server_, which the next one would use.
      if (!SendEvents() || !CopyPeople() || !CopyNewerPlan()) return TPass::pFailed;
      SetStatus({TLineStatus::TState::lsUpToDate, 0, 0, {}});
      return TPass::pSent;
    }
    SetStatus({TLineStatus::TState::lsWaiting, count, 0, {}});
    for (const std::string& runId : waiting) {
      TRunRows rows;
      try {
        rows = ReadRunRows(*Local_, runId);
      } catch (const TDbError& error) {
        Local_.reset();
        Unreachable(std::string("the records here cannot be read: ") + error.what());
        return TPass::pFailed;
      }
      try {
        // The run is committed on the server before its line_pending row is deleted here. If the
        // process ends between the two, the run is still listed and goes again.
        InsertRunRows(*Server_, rows, [&] {
          if (Options_.BeforeCommit) Options_.BeforeCommit(runId);
        });
      } catch (const TDbError& error) {
        // Whether the COMMIT reached the server or not, the run is sent
        // again: a copy already there stays the only one.
        Server_.reset();
        Unreachable(error.what());
        return TPass::pFailed;
      }
      if (Options_.AfterCommit) Options_.AfterCommit(runId);
      try {
        Local_->Execute("DELETE FROM line_pending WHERE run_id = $1", {runId});
      } catch (const TDbError& error) {
        Local_.reset();
        Unreachable(std::string("the records here cannot be written: ") + error.what());
        return TPass::pFailed;
      }
      // Counted down from the figure read at the start of the batch; runs recorded meanwhile show
      // when the next batch is looked up.
      SetStatus({TLineStatus::TState::lsWaiting, --count, 0, {}});
    }
  }
}

bool TLineUploader::SendNow(std::chrono::milliseconds limit) {
  std::unique_lock lock(Mutex_);
  // A pass already under way may have looked before the caller's last event was written, so it
  // does not count. If pass 7 is running, after is 7 and only the success of pass 8 or a later one
  // satisfies the wait.
  const uint64_t after = PassesBegun_;
  Nudged_ = true;
  Changed_.notify_all();
  return Changed_.wait_for(lock, limit, [&] { return PassesSent_ > after || Stopping_; }) && PassesSent_ > after;
}

void TLineUploader::Run() {
  std::chrono::milliseconds retry = Options_.FirstRetry;
  while (true) {
    uint64_t number = 0;
    {
      std::lock_guard lock(Mutex_);
      number = ++PassesBegun_;
    }
    const TPass pass = Pass();
    if (pass == TPass::pSent) {
      {
        std::lock_guard lock(Mutex_);
        PassesSent_ = number;
      }
      Changed_.notify_all();
      retry = Options_.FirstRetry;
      // Sleeps until the next poll or a nudge.
      if (!Sleep(Options_.Poll, true)) return;
    } else if (pass == TPass::pRecordsNotReady) {
      // The recorder nudges once it has committed; until then, look often.
      if (!Sleep(kRecordsNotReadyPoll, true)) return;
    } else {
      // Runs recorded meanwhile wait for the retry: a server that is down is
      // not asked again at every run.
      if (!Sleep(retry, false)) return;
      // With the defaults the waits run 1, 2, 4, 8, 16 and 32 seconds, then 60, as 64 is cut to
      // LongestRetry. A pass that succeeds starts again from FirstRetry.
      retry = std::min(retry * 2, Options_.LongestRetry);
    }
  }
}

}  // namespace station
