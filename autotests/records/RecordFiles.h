// A records file as other programs and faults leave it: helpers the fault
// tests share.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include "RecordingRig.h"
#include "records/History.h"
#include "records/RecordStore.h"
#include "records/Utf8Path.h"

namespace support {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(station::Utf8Path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(station::Utf8Path(path), std::ios::binary) << bytes;
}

// Runs SQL on a file through SQLite directly, as another program would.
inline void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

inline int64_t RunsIn(const std::string& path) {
  const auto db = station::OpenRecordsForReading(path);
  return station::CountRuns(*db, {});
}

// A quick run: both boards, the stream check, no section of its own.
inline void QuickRun(TRecordingRig& recording) { recording.Run(false); }

}  // namespace support
