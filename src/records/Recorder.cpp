#include "Recorder.h"

#include "RecordStore.h"

namespace station {

namespace {

// Runs kept in memory for another try; beyond this the oldest is given up
// (its start row, if written, then shows as interrupted).
constexpr size_t kUnwrittenLimit = 64;

}  // namespace

TRecorder::TRecorder(std::string path, std::chrono::milliseconds busyWait)
    : Path_(std::move(path)), BusyWait_(busyWait), Thread_([this] { Run(); }) {}

TRecorder::~TRecorder() {
  {
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
  }
  Changed_.notify_all();
  Thread_.join();
}

void TRecorder::RunStarted(const TRunRecord& record) {
  {
    std::lock_guard lock(Mutex_);
    Jobs_.push_back({false, record, std::nullopt});
  }
  Changed_.notify_all();
}

void TRecorder::RunEnded(TRunRecord record) {
  {
    std::lock_guard lock(Mutex_);
    Jobs_.push_back({true, std::move(record), std::nullopt});
  }
  Changed_.notify_all();
}

void TRecorder::EventHappened(TStationEvent event) {
  {
    std::lock_guard lock(Mutex_);
    Jobs_.push_back({false, {}, std::move(event)});
  }
  Changed_.notify_all();
}

void TRecorder::SetWake(std::function<void()> wake) {
  std::lock_guard lock(Mutex_);
  Wake_ = std::move(wake);
}

std::vector<TRecordOutcome> TRecorder::TakeOutcomes() {
  std::lock_guard lock(Mutex_);
  return std::exchange(Outcomes_, {});
}

bool TRecorder::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(Mutex_);
  return Changed_.wait_for(lock, limit, [this] { return Jobs_.empty() && !Busy_; });
}

void TRecorder::SetCommitted(std::function<void()> committed) {
  std::lock_guard lock(Mutex_);
  Committed_ = std::move(committed);
}

void TRecorder::Report(TRecordOutcome outcome) {
  std::lock_guard lock(Mutex_);
  if (outcome.Recorded && Committed_) Committed_();
  Outcomes_.push_back(std::move(outcome));
  if (Wake_) Wake_();
}

bool TRecorder::EnsureOpen() {
  if (Store_) return true;
  try {
    if (!Session_) Session_ = std::make_shared<TSessionLock>(Path_);
    Store_ = std::make_unique<TRecordStore>(Path_, BusyWait_, Session_);
    OpenFailure_.clear();
    return true;
  } catch (const TDbError& error) {
    OpenFailure_ = error.what();
    return false;
  }
}

void TRecorder::Do(TJob& job) {
  if (job.Event) UnwrittenEvents_.push_back(std::move(*job.Event));
  if (UnwrittenEvents_.size() > kUnwrittenLimit) UnwrittenEvents_.pop_front();
  WriteEvents();
  if (job.Event) return;
  if (!EnsureOpen()) {
    if (job.Ended) KeepForAnotherTry(std::move(job.Record), OpenFailure_);
    return;
  }
  try {
    // What failed before goes first, oldest first.
    while (!Unwritten_.empty()) {
      Store_->RunEnded(Unwritten_.front());
      Report({Unwritten_.front().RunId, true, {}});
      Unwritten_.pop_front();
    }
    if (job.Ended) {
      Store_->RunEnded(job.Record);
      Report({job.Record.RunId, true, {}});
    } else {
      Store_->RunStarted(job.Record);
    }
  } catch (const TDbError& error) {
    // The store is opened afresh for the next job: a file that changed
    // under it (filled, locked, replaced) is met as it is then.
    Store_.reset();
    if (job.Ended) KeepForAnotherTry(std::move(job.Record), error.what());  // a start: its end tries the whole
  }
}

void TRecorder::WriteEvents() {
  if (UnwrittenEvents_.empty() || !EnsureOpen()) return;
  try {
    while (!UnwrittenEvents_.empty()) {
      Store_->EventHappened(UnwrittenEvents_.front());
      UnwrittenEvents_.pop_front();
    }
    // The line's uploader has something to send.
    std::lock_guard lock(Mutex_);
    if (Committed_) Committed_();
  } catch (const TDbError&) {
    Store_.reset();  // tried again with the next job
  }
}

void TRecorder::KeepForAnotherTry(TRunRecord record, const std::string& reason) {
  const std::string runId = record.RunId;
  Unwritten_.push_back(std::move(record));
  if (Unwritten_.size() > kUnwrittenLimit) Unwritten_.pop_front();
  Report({runId, false, reason});
}

void TRecorder::Run() {
  if (!EnsureOpen()) Report({{}, false, OpenFailure_});
  std::unique_lock lock(Mutex_);
  Busy_ = false;
  Changed_.notify_all();
  while (true) {
    Changed_.wait(lock, [this] { return Stopping_ || !Jobs_.empty(); });
    if (Jobs_.empty()) break;  // stopping, with nothing left to write
    TJob job = std::move(Jobs_.front());
    Jobs_.pop_front();
    Busy_ = true;
    lock.unlock();
    Do(job);
    lock.lock();
    Busy_ = false;
    Changed_.notify_all();
  }
}

}  // namespace station
