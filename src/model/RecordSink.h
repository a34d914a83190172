// Where the engine hands a run's record: the records layer's recorder, or
// nothing. The engine never sees how or where a record is kept.
#pragma once

#include "RunRecord.h"

namespace station {

class TRunRecordSink {
 public:
  virtual ~TRunRecordSink() = default;
  // The run has started: its identity, boards and choices are known. Called
  // on the window's thread; must return at once.
  virtual void RunStarted(const TRunRecord& record) = 0;
  // The run has ended, or was refused before it started (then RunStarted was
  // never called for it); the record is complete, and the sink's to keep: a
  // verbose run's detail log is megabytes, never copied on the way. Same
  // rules.
  virtual void RunEnded(TRunRecord record) = 0;
};

// What the station knows of itself and its operator, for every record.
struct TRunIdentity {
  std::string StationId;
  std::string Version;
  std::string Operator;  // the signed-in person's name where people sign in
  // Where people sign in: who is signed in (none between people).
  std::string Badge;
  std::string Role;
  bool SignedIn = false;
  // Set as each run starts: its choices differ from the plan.
  bool Engineering = false;
  TRunRecordSink* Sink = nullptr;  // none: runs are not recorded
  std::string PlanName = "none";   // the plan the window was started on
  std::string PlanDigest;
  int PlanVersion = 0;  // the line's version of it; 0 for a plan from a file
};

}  // namespace station
