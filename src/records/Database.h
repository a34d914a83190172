// One way to talk to a records database, whichever engine holds it: the
// station's own SQLite file or the line's PostgreSQL server. The records
// code above it (schema, runs, history, export) is written once, against
// this, with $1, $2, ... as the parameters of every statement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace station {

using TBlob = std::vector<uint8_t>;
// NULL, an integer, a real, text or bytes.
using TDbValue = std::variant<std::monostate, int64_t, double, std::string, TBlob>;
using TDbRow = std::vector<TDbValue>;

enum class TDbEngine { deSqlite, dePostgres };

// What went wrong, as far as a station does something different about it.
enum class TDbFault {
  dfOther,
  dfFull,         // no room left on the disk
  dfReadOnly,     // the file or its folder cannot be written
  dfLocked,       // another program holds the file, past the wait
  dfCorrupt,      // not a records file, or damaged
  dfNewerSchema,  // written by a newer station: left alone
  dfCannotOpen,   // missing folder, no permission
  dfNotReady,     // the recorder has not made or migrated the file yet
  dfUnreachable,  // server: no answer, refused, unknown host, timed out
  dfRejected,     // server: password, role or database refused
  dfTls,          // server: TLS required or refused
  dfGone,         // server: the connection broke
  dfTimedOut,     // server: a statement ran past its time limit
};

// Thrown by the records layer only; caught at its edge, where it becomes a
// reason in plain words that the window and the logs show.
class TDbError : public std::runtime_error {
 public:
  TDbError(TDbFault fault, const std::string& reason) : std::runtime_error(reason), Fault(fault) {}
  const TDbFault Fault;
};

class TDatabase {
 public:
  virtual ~TDatabase() = default;
  virtual TDbEngine Engine() const = 0;
  // Runs one statement; its rows, if any, are dropped.
  virtual void Execute(const std::string& sql, const std::vector<TDbValue>& params = {}) = 0;
  virtual std::vector<TDbRow> Query(const std::string& sql, const std::vector<TDbValue>& params = {}) = 0;
};

// One transaction: committed by Commit, rolled back if it is left before.
class TTransaction {
 public:
  explicit TTransaction(TDatabase& db, bool immediate = false);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  void Commit();

 private:
  TDatabase& Db_;
  bool Open_ = true;
};

// Reading a column: NULL reads as 0, "" or no bytes.
int64_t AsInt(const TDbValue& value);
std::string AsText(const TDbValue& value);
const TBlob& AsBlob(const TDbValue& value);
bool IsNull(const TDbValue& value);

// A row read column by column, in the order the query names them, so that
// no reader keeps column numbers in step with a query by hand: a read past
// the row's end, or a row left with columns unread (End), throws dfCorrupt
// naming what was read. A column added to a query and not to its reader, or
// the other way round, is noticed the first time a row is read.
class TRowReader {
 public:
  TRowReader(const TDbRow& row, const char* what) : Row_(row), What_(what) {}
  std::string Text() { return AsText(Next()); }
  int64_t Int() { return AsInt(Next()); }
  bool Flag() { return AsInt(Next()) != 0; }
  std::optional<int64_t> OptionalInt() {
    const TDbValue& value = Next();
    return IsNull(value) ? std::nullopt : std::optional<int64_t>(AsInt(value));
  }
  const TBlob& Blob() { return AsBlob(Next()); }
  // A column read by no one (kept for the writers).
  void Skip() { Next(); }
  void End() const;

 private:
  const TDbValue& Next();
  const TDbRow& Row_;
  const char* const What_;
  size_t At_ = 0;
};

}  // namespace station
