/*
 * Runs one thread that calls the registered function when the line's database changes. Run chooses
 * the source at each connection: LISTEN on the named primary, LISTEN on the dashboard's own
 * database, or polling if that one is in recovery. A TDbError ends the current source, and the
 * loop connects again after a pause.
 */
#include "LiveFeed.h"

namespace station {

namespace {

constexpr auto kWatchEvery = std::chrono::seconds(1);

}  // namespace

TLiveFeed::TLiveFeed(const TLineConnections& connections, std::optional<TLineAddress> primary, http::TRequestLog& log)
    : Connections_(connections), Primary_(std::move(primary)), Log_(log), Thread_([this] { Run(); }) {}

// Stop must come before join, or the thread would never leave its loop.
TLiveFeed::~TLiveFeed() {
  Stop();
  Thread_.join();
}

void TLiveFeed::OnChange(std::function<void()> told) {
  std::lock_guard lock(Mutex_);
  Told_ = std::move(told);
}

void TLiveFeed::Stop() {
  {
    std::lock_guard lock(Mutex_);
    Stopped_ = true;
    Told_ = nullptr;
  }
  Stopping_.notify_all();
}

bool TLiveFeed::Stopped() const {
  std::lock_guard lock(Mutex_);
  return Stopped_;
}

// The function runs under Mutex_, so Stop returns only after a call in progress has ended. It must
// therefore not call OnChange or Stop, which take the same lock.
void TLiveFeed::Changed() {
  std::lock_guard lock(Mutex_);
  if (Told_) Told_();
}

void TLiveFeed::Pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(Mutex_);
  Stopping_.wait_for(lock, wait, [this] { return Stopped_; });
}

void TLiveFeed::Run() {
  while (!Stopped()) {
    try {
      if (Primary_) {
        TPostgresDatabase primary(*Primary_);
        Listen(primary, true);
        continue;
      }
      auto db = Connections_.Open();
      if (AsInt(db->Query("SELECT CASE WHEN pg_is_in_recovery() THEN 1 ELSE 0 END")[0][0]) != 0)
        Watch(*db);
      else
        Listen(*db, false);
    } catch (const TDbError&) {
      Pause(kWatchEvery);
    }
  }
}

void TLiveFeed::Listen(TPostgresDatabase& db, bool onPrimary) {
  db.Execute("LISTEN line_changed");
  Changed();  // whatever happened while nobody listened
  std::optional<std::chrono::steady_clock::time_point> again;
  while (!Stopped()) {
    // A short wait, since Stop does not interrupt it: the loop looks at Stopped_ about four times
    // a second.
    const bool heard = !db.WaitForNotices(std::chrono::milliseconds(250)).empty();
    if (heard) Changed();
    // The standby the pages read may not have it yet: they look again.
    if (heard && onPrimary) again = std::chrono::steady_clock::now() + kWatchEvery;
    // Looked at on quiet passes too. Each notice moves the time on, so a burst gets one repeat,
    // about a second after its last notice.
    if (again && std::chrono::steady_clock::now() >= *again) {
      again.reset();
      Changed();
    }
  }
}

void TLiveFeed::Watch(TPostgresDatabase& standby) {
  if (!Said_) {
    Said_ = true;
    Log_.Note(
        "The line's database is a standby, which refuses LISTEN: the live pages hear of changes by watching it "
        "once a second (--listen-database names the primary, to hear of them at once).");
  }
  std::string seen;
  Changed();
  while (!Stopped()) {
    const std::string replayed = AsText(standby.Query("SELECT COALESCE(pg_last_wal_replay_lsn()::text, '')")[0][0]);
    // The first reading only sets the mark, as Changed has just been called.
    if (!seen.empty() && replayed != seen) Changed();
    seen = replayed;
    Pause(kWatchEvery);
  }
}

}  // namespace station
