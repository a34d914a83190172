// Sends the runs committed on this station to the line's database, oldest
// first, each in one transaction keyed by its run id, until the server has
// acknowledged them all. A run that is sent again (its acknowledgement lost
// with the connection) meets itself there and leaves one copy. While the
// server cannot be reached the uploader waits, longer each time up to a
// minute, and the runs keep being recorded here; it never holds up a run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "LinePlans.h"
#include "People.h"
#include "PostgresDatabase.h"

namespace station {

struct TLineStatus {
  // Starting until the records here are ready and the server first answered.
  enum class TState { lsStarting, lsUpToDate, lsWaiting, lsUnreachable };
  TState State = TState::lsStarting;
  int64_t Waiting = 0;  // runs committed here that the server has not acknowledged
  int64_t UnreachableSinceMs = 0;
  std::string Reason;  // in plain words: refused, password rejected, ...
  bool operator==(const TLineStatus&) const = default;
};

// "Line database: up to date", "Line database: 3 runs waiting",
// "Line database: unreachable since 14:03 (refused); 3 runs waiting".
std::string LineStatusText(const TLineStatus& status);

// How a station stands, for the line's dashboard: its row in the line's
// stations table. Who sets it sets the whole of it.
struct TStationState {
  std::string Station;
  std::string Version;
  std::string PlanName = "none";
  std::string PlanDigest;
  int PlanVersion = 0;         // the line's version of the plan; 0 for a plan from a file
  std::string State = "idle";  // "idle", "running", "device host down" or "records not writable"
  std::string Detail;          // while running, the serial; else the reason, if any
  std::string FixtureNotice;
  std::string Operator;
  bool operator==(const TStationState&) const = default;
};

struct TLineUploaderOptions {
  std::chrono::milliseconds Poll{5000};  // a look at the records now and then, for runs of other stations here
  std::chrono::milliseconds FirstRetry{1000};
  std::chrono::milliseconds LongestRetry{60000};
  int Batch = 50;  // runs looked up at a time
  // Test seams: called on the uploader's thread around each run's COMMIT on
  // the server, with the run's id.
  std::function<void(const std::string&)> BeforeCommit;
  std::function<void(const std::string&)> AfterCommit;
};

class TLineUploader {
 public:
  TLineUploader(std::string recordsPath, TLineAddress line, TLineUploaderOptions options = {});
  // Stops after the run under way, if any.
  ~TLineUploader();
  TLineUploader(const TLineUploader&) = delete;
  TLineUploader& operator=(const TLineUploader&) = delete;

  // A run was committed here: look now rather than at the next poll.
  void Nudge();
  // How the station stands now: written to the line at once, and again
  // every poll (the line takes a silent station for one that is off).
  // Never waits for the network.
  void SetStationState(TStationState state);
  TLineStatus Status() const;
  // Called on the uploader's thread whenever the status changes, and when a
  // newer plan is handed over (TakeNewPlan), under the
  // lock that guards it: once SetWake(nullptr) has returned, it never runs
  // again. It must only post.
  void SetWake(std::function<void()> wake);
  // Waits (real time) until nothing committed here is waiting, or the time
  // is up; the status then says how things stand.
  bool WaitUpToDate(std::chrono::milliseconds limit);
  // Sends now what waits here, events too, and waits (real time) for a
  // whole pass begun after the call to have sent it; false when the time is
  // up first or the line is away. A refused scripted run uses it, so that
  // its events reach the line before it exits.
  bool SendNow(std::chrono::milliseconds limit);
  const TLineAddress& Line() const { return Line_; }

  // Follows the plan published on the line as `name`: each pass looks for
  // a version newer than `version` (the one the station runs), keeps a
  // copy of it in the station's records, and hands it over through
  // TakeNewPlan, waking the station. Never waits for the network.
  void FollowPlan(const std::string& name, int version);
  // The newer version found since the last call, if any.
  std::optional<TLinePlan> TakeNewPlan();

 private:
  void Run();
  enum class TPass { pSent, pFailed, pRecordsNotReady };
  // One pass: connect if need be, send what waits.
  TPass Pass();
  void SetStatus(const TLineStatus& status);
  // Writes the station's row when it changed, or a poll after the last.
  void WriteStationState(int64_t waiting);
  // Sends the events that wait, oldest first, each once; false when the
  // server or the file failed (the status says so).
  bool SendEvents();
  // Takes the line's list of people into the station's copy, when it
  // changed; false when the server or the file failed.
  bool CopyPeople();
  // Takes a newer version of the plan followed, if any; false when the
  // server or the file failed.
  bool CopyNewerPlan();
  void Unreachable(const std::string& reason);
  // Waits out `limit`, or less when stopping (then false) or, if
  // `nudgeWakes`, when nudged.
  bool Sleep(std::chrono::milliseconds limit, bool nudgeWakes);

  const std::string RecordsPath_;
  const TLineAddress Line_;
  const TLineUploaderOptions Options_;

  // guards Status_, Wake_, Nudged_, Stopping_, StationState_, PassesBegun_, PassesSent_, PlanFollowed_,
  // PlanVersionHeld_ and NewPlan_
  mutable std::mutex Mutex_;
  std::condition_variable Changed_;
  TLineStatus Status_;
  std::optional<TStationState> StationState_;
  std::function<void()> Wake_;
  bool Nudged_ = false;
  bool Stopping_ = false;
  uint64_t PassesBegun_ = 0;
  uint64_t PassesSent_ = 0;   // the number of the last pass begun that sent all
  std::string PlanFollowed_;  // empty: none
  int PlanVersionHeld_ = 0;   // the newest version the station has or was handed
  std::optional<TLinePlan> NewPlan_;

  // The uploader's thread only.
  std::unique_ptr<TDatabase> Local_;
  std::unique_ptr<TDatabase> Server_;
  std::optional<TStationState> StateWritten_;
  std::optional<std::vector<TPerson>> PeopleCopied_;
  int64_t WaitingWritten_ = -1;
  std::chrono::steady_clock::time_point StateWrittenAt_{};

  std::thread Thread_;  // last: it starts once everything above exists
};

// Connects to the line's database and makes its tables, or brings them to
// this station's schema, as --init-line-database does for a database
// administrator. Throws TDbError.
std::unique_ptr<TDatabase> OpenLineDatabase(const TLineAddress& line, bool mayMakeTables);

}  // namespace station
