/*
 * Keeps the result rows of one run, found by section and test. Begin takes a new record, Plan adds
 * rows to it, and Enter picks the row that NoteFailure and Verdict then fill. A failure line must
 * be noted before the row's verdict, which copies it into the run's first failure.
 */
#include "RecordBuilder.h"

namespace station {

void TRecordBuilder::Begin(TRunRecord record) {
  Record_ = std::move(record);
  Current_ = -1;
}

void TRecordBuilder::Plan(const char* section, const std::string& test) { Row(section, test); }

TSectionResult& TRecordBuilder::Row(const char* section, const std::string& test) {
  auto& rows = Record_.Sections;
  for (auto& row : rows)
    if (row.Section == section && row.Test == test) return row;
  rows.push_back({section, test, TVerdict::vNotRun, {}});
  return rows.back();
}

void TRecordBuilder::Enter(const char* section, const std::string& test) {
  const TSectionResult& row = Row(section, test);
  // An index rather than a pointer, because a row added later can make the vector move its rows.
  Current_ = static_cast<int>(&row - Record_.Sections.data());
}

void TRecordBuilder::Verdict(TVerdict verdict) {
  if (Current_ < 0) return;
  TSectionResult& row = Record_.Sections[static_cast<size_t>(Current_)];
  row.Verdict = verdict;
  if (verdict == TVerdict::vFail && Record_.FirstFailureSection.empty()) {
    Record_.FirstFailureSection = row.Section;
    Record_.FirstFailureTest = row.Test;
    Record_.FirstFailureLine = row.FailureLine;
  }
}

void TRecordBuilder::Verdict(const char* section, const std::string& test, TVerdict verdict) {
  Enter(section, test);
  Verdict(verdict);
}

void TRecordBuilder::NoteFailure(const std::string& line) {
  if (Current_ < 0) return;
  TSectionResult& row = Record_.Sections[static_cast<size_t>(Current_)];
  if (row.FailureLine.empty()) row.FailureLine = line;
}

}  // namespace station
