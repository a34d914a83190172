// Keeps every run on record without holding up the window: the engine hands
// its records over, and a thread of the recorder's own commits them to the
// records file, one transaction per step. Whatever the file does (full,
// read-only, locked, damaged, newer), the run and its verdict go on; the
// outcome of each run's record comes back to be shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecordStore.h"
#include "model/RecordSink.h"

namespace station {

struct TRecordOutcome {
  std::string RunId;  // empty: the records file itself, as the recorder opened it
  bool Recorded = false;
  std::string Reason;  // why not, in plain words
};

class TRecorder final : public TRunRecordSink {
 public:
  // Starts the thread, which opens the file at once. A write that finds the
  // file held by another program waits up to `busyWait` for it.
  explicit TRecorder(std::string path, std::chrono::milliseconds busyWait = kRecordsBusyWait);
  // Writes what was handed over, then stops.
  ~TRecorder() override;
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  void RunStarted(const TRunRecord& record) override;
  void RunEnded(TRunRecord record) override;
  // What a person did, written on the recorder's thread; one that cannot be
  // written is tried again with the next job, as a run is.
  void EventHappened(TStationEvent event);

  // Called on the recorder's thread after each outcome, under the lock that
  // guards the outcomes: once SetWake(nullptr) has returned, it never runs
  // again. It must only post (a wake-up that called back here would wait for
  // itself).
  void SetWake(std::function<void()> wake);
  std::vector<TRecordOutcome> TakeOutcomes();
  // Called on the recorder's thread after a run is committed, under the same
  // lock as the wake-up: the line's uploader has something to send.
  void SetCommitted(std::function<void()> committed);
  // Waits (real time) until everything handed over is written or has
  // failed; false when the time ran out first.
  bool WaitIdle(std::chrono::milliseconds limit);

  const std::string& Path() const { return Path_; }

 private:
  struct TJob {
    bool Ended;
    TRunRecord Record;
    std::optional<TStationEvent> Event;  // a person's event instead of a run
  };
  void Run();
  void Do(TJob& job);
  // Writes the events that wait, oldest first; those it cannot stay for the
  // next job.
  void WriteEvents();
  bool EnsureOpen();
  void Report(TRecordOutcome outcome);
  // A run that could not be written: reported, and tried again first with
  // the next job.
  void KeepForAnotherTry(TRunRecord record, const std::string& reason);

  const std::string Path_;
  const std::chrono::milliseconds BusyWait_;
  std::mutex Mutex_;  // guards Jobs_, Busy_, Stopping_, Outcomes_, Wake_ and Committed_
  std::condition_variable Changed_;
  std::deque<TJob> Jobs_;
  bool Busy_ = true;  // from the start: the thread opens the file first
  bool Stopping_ = false;
  std::vector<TRecordOutcome> Outcomes_;
  std::function<void()> Wake_;
  std::function<void()> Committed_;

  // The recorder's thread only.
  std::shared_ptr<TSessionLock> Session_;  // for the life of the recorder, across stores
  std::unique_ptr<TRecordStore> Store_;
  std::string OpenFailure_;
  // Whole runs that could not be written yet: each later job tries them
  // again first, so that a full disk, once freed, loses nothing.
  std::deque<TRunRecord> Unwritten_;
  std::deque<TStationEvent> UnwrittenEvents_;

  std::thread Thread_;  // last: it starts once everything above exists
};

}  // namespace station
