#include "Database.h"

namespace station {

TTransaction::TTransaction(TDatabase& db, bool immediate) : Db_(db) {
  // SQLite takes the write lock at once when asked, so that a busy file
  // makes the transaction wait at its start rather than fail half-way.
  Db_.Execute(immediate && db.Engine() == TDbEngine::deSqlite ? "BEGIN IMMEDIATE" : "BEGIN");
}

TTransaction::~TTransaction() {
  if (!Open_) return;
  try {
    Db_.Execute("ROLLBACK");
  } catch (const TDbError&) {
    // The connection may be gone, which ends the transaction as well.
  }
}

void TTransaction::Commit() {
  Db_.Execute("COMMIT");
  Open_ = false;
}

int64_t AsInt(const TDbValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return s->empty() ? 0 : std::stoll(*s);
  return 0;
}

std::string AsText(const TDbValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return std::to_string(*d);
  return {};
}

const TBlob& AsBlob(const TDbValue& value) {
  static const TBlob kEmpty;
  if (const auto* b = std::get_if<TBlob>(&value)) return *b;
  return kEmpty;
}

bool IsNull(const TDbValue& value) { return std::holds_alternative<std::monostate>(value); }

const TDbValue& TRowReader::Next() {
  if (At_ >= Row_.size())
    throw TDbError(TDbFault::dfCorrupt, std::string("a row of ") + What_ + " has " + std::to_string(Row_.size()) +
                                            " columns, fewer than its reader takes");
  return Row_[At_++];
}

void TRowReader::End() const {
  if (At_ != Row_.size())
    throw TDbError(TDbFault::dfCorrupt, std::string("a row of ") + What_ + " has " + std::to_string(Row_.size()) +
                                            " columns, and its reader took " + std::to_string(At_));
}

}  // namespace station
