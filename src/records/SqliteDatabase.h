// The station's own records file, through SQLite's C library.
#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

#include "Database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace station {

class TSqliteDatabase final : public TDatabase {
 public:
  enum class TMode { smWrite, smRead };
  // Opens the file, creating it (not its folder) for writing when missing.
  // A statement that finds the file locked waits up to `busyWait`. Throws
  // TDbError.
  TSqliteDatabase(const std::string& path, TMode mode, std::chrono::milliseconds busyWait);
  ~TSqliteDatabase() override;
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  TDbEngine Engine() const override { return TDbEngine::deSqlite; }
  void Execute(const std::string& sql, const std::vector<TDbValue>& params = {}) override;
  std::vector<TDbRow> Query(const std::string& sql, const std::vector<TDbValue>& params = {}) override;

  const std::string& Path() const { return Path_; }

 private:
  sqlite3_stmt* Prepare(const std::string& sql, const std::vector<TDbValue>& params);
  [[noreturn]] void Fail(int code) const;

  const std::string Path_;
  sqlite3* Db_ = nullptr;
  // Prepared once per text: the same few statements run for every run.
  std::unordered_map<std::string, sqlite3_stmt*> Statements_;
};

}  // namespace station
