// The line's database: a PostgreSQL server, through libpq.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Database.h"

struct pg_conn;

namespace station {

// A connection string as libpq takes it ("host=db dbname=line user=station7",
// "service=line", "postgresql://db/line"), checked before anything connects.
struct TLineAddress {
  std::string ConnInfo;
  // Host, port, database and user, as the window and the logs may show them.
  // Never the password.
  std::string Display;
};

// Parses `conninfo`; false, with `message` saying why, for one libpq cannot
// read, or one that carries a password: a password on the command line is
// seen by every user of the PC, so it comes from the password file,
// PGPASSFILE or a service file instead.
bool ParseLineAddress(const std::string& conninfo, TLineAddress& address, std::string& message);

// Where libpq looks for passwords by default, as a user would write it.
#ifdef _WIN32
inline constexpr const char* kPasswordFile = "%APPDATA%\\postgresql\\pgpass.conf";
#else
inline constexpr const char* kPasswordFile = "~/.pgpass";
#endif

class TPostgresDatabase final : public TDatabase {
 public:
  // Connects, giving up after 10 seconds unless the connection string says
  // otherwise; with a `limit`, after it whatever the string says, and every
  // statement too. Throws TDbError with the reason in plain words.
  explicit TPostgresDatabase(const TLineAddress& address, std::chrono::seconds limit = {});
  ~TPostgresDatabase() override;
  TPostgresDatabase(const TPostgresDatabase&) = delete;
  TPostgresDatabase& operator=(const TPostgresDatabase&) = delete;

  TDbEngine Engine() const override { return TDbEngine::dePostgres; }
  // Whether the connection is still good for another statement after one
  // failed: a statement the server refused leaves it so, a broken link not.
  bool Usable() const;
  // After LISTEN on this connection: the payloads of the notices that came,
  // waiting at most `limit` for the first. Throws dfGone once the
  // connection has broken.
  std::vector<std::string> WaitForNotices(std::chrono::milliseconds limit);
  void Execute(const std::string& sql, const std::vector<TDbValue>& params = {}) override;
  std::vector<TDbRow> Query(const std::string& sql, const std::vector<TDbValue>& params = {}) override;

 private:
  [[noreturn]] void Fail(const char* what, const std::string& sqlState) const;

  const std::string Display_;
  pg_conn* Conn_ = nullptr;
};

}  // namespace station
