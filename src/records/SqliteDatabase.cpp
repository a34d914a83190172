/*
 * Runs SQL text with numbered parameters over one SQLite connection and copies the results into
 * rows of its own. A single statement goes through Query, which has Prepare fetch it from the
 * cache and bind it, then steps it to its end; a script goes straight to SQLite. Error codes are
 * sorted into a TDbFault with a readable reason and thrown as TDbError. The connection has no
 * mutex, so callers must not use it from two threads at once.
 */
#include "SqliteDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

#include "SqliteLocks.h"
#include "Utf8Path.h"

namespace station {

namespace {

// Below this much room, an I/O error is taken for a full disk: SQLite says
// "full" only when the main file cannot grow, not when its journal or its
// shared-memory index cannot.
constexpr std::uintmax_t kNearlyFullBytes = 1 << 20;

// Measures the folder, since the file itself may not exist yet; the path is made absolute first
// because a bare file name has no parent. When the space cannot be read the answer is false, and
// the fault stays dfOther.
bool DiskNearlyFull(const std::string& path) {
  std::error_code error;
  const auto folder = std::filesystem::absolute(Utf8Path(path), error).parent_path();
  const auto space = std::filesystem::space(folder, error);
  return !error && space.available < kNearlyFullBytes;
}

// SQLite's system error: errno, or on Windows GetLastError().
bool SystemSaysFull(int systemError) {
#ifdef _WIN32
  constexpr int kHandleDiskFull = 39, kDiskFull = 112;  // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
  return systemError == kHandleDiskFull || systemError == kDiskFull;
#else
  // A used-up quota counts as a full disk too.
  return systemError == ENOSPC || systemError == EDQUOT;
#endif
}

// Takes plain and extended codes alike: the low byte of an extended code is its primary code.
// SQLITE_IOERR_WRITE is 778, and 778 & 0xFF gives 10, SQLITE_IOERR.
TDbFault FaultOf(int code, int systemErrno, const std::string& path) {
  switch (code & 0xFF) {
    case SQLITE_FULL: return TDbFault::dfFull;
    case SQLITE_IOERR:
      if (SystemSaysFull(systemErrno) || DiskNearlyFull(path)) return TDbFault::dfFull;
      return TDbFault::dfOther;
    case SQLITE_READONLY:
    case SQLITE_PERM: return TDbFault::dfReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return TDbFault::dfLocked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TDbFault::dfCorrupt;
    case SQLITE_CANTOPEN: return TDbFault::dfCannotOpen;
    default: return TDbFault::dfOther;
  }
}

std::string ReasonOf(TDbFault fault, const std::string& path, const std::string& detail) {
  switch (fault) {
    case TDbFault::dfFull: return "the disk that holds " + path + " is full";
    case TDbFault::dfReadOnly: return path + " cannot be written (read-only)";
    case TDbFault::dfLocked: return path + " is locked by another program";
    case TDbFault::dfCorrupt:
      return path + " is not a records file or is damaged (" + detail + "); it is left as it is";
    case TDbFault::dfCannotOpen: return path + " cannot be opened (" + detail + ")";
    default: return "SQLite: " + detail + " (" + path + ")";
  }
}

}  // namespace

TSqliteDatabase::TSqliteDatabase(const std::string& path, TMode mode, std::chrono::milliseconds busyWait)
    : Path_(path) {
  // One thread at a time uses a connection: SQLite's own mutexes would only
  // cost time.
  KeepLocksThroughOtherCloses();
  const int flags = SQLITE_OPEN_NOMUTEX |
                    (mode == TMode::smWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
  const int code = sqlite3_open_v2(path.c_str(), &Db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite mostly hands back a handle even when the open fails, and the error's details live in
    // it, so they are read before the close. Without a handle only the code is left to explain.
    const std::string detail = Db_ ? sqlite3_errmsg(Db_) : sqlite3_errstr(code);
    const int extended = Db_ ? sqlite3_extended_errcode(Db_) : code;
    const int systemErrno = Db_ ? sqlite3_system_errno(Db_) : 0;
    // Closed here because a constructor that throws gets no destructor call.
    sqlite3_close(Db_);
    Db_ = nullptr;
    const TDbFault fault = FaultOf(extended, systemErrno, path);
    throw TDbError(fault, ReasonOf(fault, path, detail));
  }
  sqlite3_extended_result_codes(Db_, 1);
  sqlite3_busy_timeout(Db_, static_cast<int>(busyWait.count()));
}

TSqliteDatabase::~TSqliteDatabase() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  for (auto& [sql, statement] : Statements_) sqlite3_finalize(statement);
  sqlite3_close(Db_);
}

// Call it straight after the failure: the message and system error are read from the connection,
// where another SQLite call may replace them.
void TSqliteDatabase::Fail(int code) const {
  const TDbFault fault = FaultOf(code, sqlite3_system_errno(Db_), Path_);
  throw TDbError(fault, ReasonOf(fault, Path_, sqlite3_errmsg(Db_)));
}

sqlite3_stmt* TSqliteDatabase::Prepare(const std::string& sql, const std::vector<TDbValue>& params) {
  // A reference to the cache's own slot, so preparing below fills the cache directly.
  sqlite3_stmt*& statement = Statements_[sql];
  if (!statement) {
    // Compiles the first statement of the text only; scripts take Execute's other path.
    const int code = sqlite3_prepare_v3(Db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
    if (code != SQLITE_OK) {
      // Drops the empty slot that the lookup made, so that no null statement stays cached.
      Statements_.erase(sql);
      Fail(code);
    }
  }
  // SQLite refuses to bind to a statement still under way, hence the reset. Bindings outlive a
  // reset: without the clearing, a call that passes only $1 would run with the previous call's $2
  // instead of NULL.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  // Parameters are $1, $2, ...: SQLite knows them by name, so one may stand
  // more than once, as in PostgreSQL.
  for (size_t i = 0; i < params.size(); ++i) {
    const int at = sqlite3_bind_parameter_index(statement, ("$" + std::to_string(i + 1)).c_str());
    if (at == 0) continue;
    const TDbValue& value = params[i];
    int code = SQLITE_OK;
    // SQLITE_TRANSIENT makes SQLite copy text and blobs, so `params` need not outlive this call.
    if (const auto* n = std::get_if<int64_t>(&value))
      code = sqlite3_bind_int64(statement, at, *n);
    else if (const auto* d = std::get_if<double>(&value))
      code = sqlite3_bind_double(statement, at, *d);
    else if (const auto* s = std::get_if<std::string>(&value))
      code = sqlite3_bind_text64(statement, at, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (const auto* b = std::get_if<TBlob>(&value))
      code = sqlite3_bind_blob64(statement, at, b->data(), b->size(), SQLITE_TRANSIENT);
    else
      code = sqlite3_bind_null(statement, at);
    if (code != SQLITE_OK) Fail(code);
  }
  return statement;
}

void TSqliteDatabase::Execute(const std::string& sql, const std::vector<TDbValue>& params) {
  // A lone statement with a semicolon at its end comes here as well and runs uncached.
  // sqlite3_exec stops at the first error, and what ran before it stands unless the caller had
  // opened a transaction.
  if (params.empty() && sql.find(';') != std::string::npos) {
    // A script of several statements, such as a schema's.
    char* message = nullptr;
    const int code = sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (code != SQLITE_OK) Fail(sqlite3_extended_errcode(Db_));
    return;
  }
  Query(sql, params);
}

std::vector<TDbRow> TSqliteDatabase::Query(const std::string& sql, const std::vector<TDbValue>& params) {
  sqlite3_stmt* statement = Prepare(sql, params);
  std::vector<TDbRow> rows;
  while (true) {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) break;
    if (code != SQLITE_ROW) {
      // The reset ends the failed statement and keeps its error on the connection for Fail to
      // read.
      sqlite3_reset(statement);
      Fail(code);
    }
    TDbRow row;
    const int columns = sqlite3_column_count(statement);
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The type is asked for each value, as one SQLite column may hold several.
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(statement, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(statement, c)); break;
        case SQLITE_TEXT:
          row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                       static_cast<size_t>(sqlite3_column_bytes(statement, c))));
          break;
        case SQLITE_BLOB: {
          // An empty blob comes as a null pointer and 0 bytes, which makes an empty TBlob.
          const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, c));
          row.emplace_back(TBlob(data, data + sqlite3_column_bytes(statement, c)));
          break;
        }
        // NULL becomes monostate, which Prepare binds as NULL again.
        default: row.emplace_back(std::monostate{});
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
  return rows;
}

}  // namespace station
