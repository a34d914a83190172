// Builds the record of the run under way. The sections tell it what they
// do at the steps where they write their headings and verdicts to the result
// log, and hand it the lines that tell of a failure as they write them.
#pragma once

#include <string>

#include "model/RunRecord.h"

namespace station {

class TRecordBuilder {
 public:
  // A new record, with its identity, boards and choices filled in; the
  // sections the choices ask for stand as "not run" until they have run.
  void Begin(TRunRecord record);
  void Plan(const char* section, const std::string& test = {});

  // Failure lines from now on belong to this section or test.
  void Enter(const char* section, const std::string& test = {});
  // Its verdict. The first failure of the run is the first row to fail.
  void Verdict(TVerdict verdict);
  void Verdict(const char* section, const std::string& test, TVerdict verdict);
  // A line the result log got that tells of a failure in the row entered
  // last; the row keeps the first.
  void NoteFailure(const std::string& line);

  TRunRecord& Record() { return Record_; }
  const TRunRecord& Record() const { return Record_; }

 private:
  TSectionResult& Row(const char* section, const std::string& test);

  TRunRecord Record_;
  int Current_ = -1;  // the row entered last, or none
};

}  // namespace station
