// The throwaway PostgreSQL server the test command starts
// (scripts/pg-test-server): a database of each test's own on it, and the
// server's life in the test's hands (stop it, crash it, start it again).
#pragma once

#include <memory>
#include <string>

#include "records/PostgresDatabase.h"

namespace support {

class TLineServer {
 public:
  // False when no test server was started (then the test is skipped, and
  // says so).
  static bool Available();

  // A new, empty database, dropped when this goes.
  TLineServer();
  ~TLineServer();
  TLineServer(const TLineServer&) = delete;
  TLineServer& operator=(const TLineServer&) = delete;

  // The new database, as the superuser or as another role.
  station::TLineAddress Address(const std::string& user = "postgres") const;
  // The server's superuser, on the new database.
  std::unique_ptr<station::TDatabase> Admin() const;
  int64_t Count(const std::string& sql) const;

  // Whether this program can stop and start the server: the script that
  // does is Linux's, out of reach of a Windows test under Wine.
  static bool CanStop();
  // The server as a whole: stopped, crashed (an immediate stop, as a power
  // cut leaves it), started again.
  static void Stop();
  static void Crash();
  static void Start();
  // Breaks every connection of the stations to the new database.
  void DropConnections() const;

  // A hot standby of the whole server, streaming from it, made in `dir` (a
  // folder that may not exist yet); the new database's address on it.
  station::TLineAddress StartReplica(const std::string& dir) const;
  static void StopReplica(const std::string& dir);

 private:
  static std::string Script(const char* action);
  std::string Name_;
};

}  // namespace support
