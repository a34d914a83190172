/*
 * Gives each test a uniquely named database on a shared PostgreSQL server and drives that server
 * through a shell script. The connection string, script path and server folder come from
 * environment variables. Addresses are built by rewriting the administrator's connection string,
 * then parsed. Creating, dropping and disconnecting go through the "postgres" database, since
 * PostgreSQL won't drop the database a session is using.
 */
#include "LineServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace support {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Cuts everything from "dbname=" to the end, so that setting must come last in the variable:
// "user=postgres dbname=postgres" becomes "user=postgres dbname=line_7_0" for the name line_7_0.
std::string AdminInfo(const std::string& dbname) {
  std::string info = Env("STATION_TEST_PG_ADMIN");
  const size_t at = info.find("dbname=");
  if (at != std::string::npos) info.erase(at);
  return info + "dbname=" + dbname;
}

station::TLineAddress Parse(const std::string& conninfo) {
  station::TLineAddress address;
  std::string why;
  EXPECT_TRUE(station::ParseLineAddress(conninfo, address, why)) << why;
  return address;
}

}  // namespace

bool TLineServer::Available() { return !Env("STATION_TEST_PG_ADMIN").empty(); }

bool TLineServer::CanStop() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

TLineServer::TLineServer() {
  // Unique among the test programs sharing the server at once.
  static const unsigned program = std::random_device{}();
  // The random number separates processes; this atomic counter separates servers made within one
  // process, even from several threads.
  static std::atomic<int> made{0};
  Name_ = "line_" + std::to_string(program) + "_" + std::to_string(made++);
  station::TPostgresDatabase postgres(Parse(AdminInfo("postgres")));
  postgres.Execute("DROP DATABASE IF EXISTS " + Name_ + " WITH (FORCE)");
  postgres.Execute("CREATE DATABASE " + Name_);
}

TLineServer::~TLineServer() {
  try {
    station::TPostgresDatabase postgres(Parse(AdminInfo("postgres")));
    postgres.Execute("DROP DATABASE IF EXISTS " + Name_ + " WITH (FORCE)");
  } catch (const station::TDbError&) {
    // The server is down: the database goes with the test server.
  }
}

station::TLineAddress TLineServer::Address(const std::string& user) const {
  std::string info = AdminInfo(Name_);
  const size_t at = info.find("user=postgres");
  // 13 is the length of "user=postgres". If that text is absent, the requested user is ignored and
  // the address keeps the administrator's settings.
  if (at != std::string::npos) info.replace(at, 13, "user=" + user);
  return Parse(info);
}

std::unique_ptr<station::TDatabase> TLineServer::Admin() const {
  return std::make_unique<station::TPostgresDatabase>(Address());
}

// Takes the first column of the first row, so the query must return at least one row.
int64_t TLineServer::Count(const std::string& sql) const { return station::AsInt(Admin()->Query(sql).at(0).at(0)); }

std::string TLineServer::Script(const char* action) {
  return Env("STATION_TEST_PG_SCRIPT") + " " + action + " " + Env("STATION_TEST_PG_DIR") + " >/dev/null";
}

void TLineServer::Stop() { ASSERT_EQ(std::system(Script("stop").c_str()), 0); }
void TLineServer::Crash() { ASSERT_EQ(std::system(Script("crash").c_str()), 0); }
void TLineServer::Start() { ASSERT_EQ(std::system(Script("restart").c_str()), 0); }

station::TLineAddress TLineServer::StartReplica(const std::string& dir) const {
  // Standard error is merged into the output, so a failing script's messages appear in the test
  // failure.
  const std::string command =
      Env("STATION_TEST_PG_SCRIPT") + " replica " + Env("STATION_TEST_PG_DIR") + " " + dir + " 2>&1";
  FILE* output = popen(command.c_str(), "r");
  EXPECT_NE(output, nullptr);
  std::string said;
  char line[512];
  while (output && std::fgets(line, sizeof line, output)) said += line;
  const int status = output ? pclose(output) : -1;
  EXPECT_EQ(status, 0) << said;
  if (!said.empty() && said.back() == '\n') said.pop_back();
  // The script's last line is the replica's connection string. With a single line, rfind gives
  // npos, and npos + 1 wraps to 0, so the whole text is taken.
  return Parse(said.substr(said.rfind('\n') + 1) + " dbname=" + Name_);
}

void TLineServer::StopReplica(const std::string& dir) {
  std::system((Env("STATION_TEST_PG_SCRIPT") + " stop " + dir + " >/dev/null").c_str());
}

void TLineServer::DropConnections() const {
  station::TPostgresDatabase postgres(Parse(AdminInfo("postgres")));
  postgres.Execute(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND "
      "application_name = 'station'",
      {Name_});
}

}  // namespace support
