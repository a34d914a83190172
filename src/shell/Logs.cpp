#include "Logs.h"

namespace station {

int TResultLog::AddResultLine(std::string_view text) {
  const int index = Lines_.Add(text);
  NotifyChanged();
  return index;
}

void TResultLog::AppendVerdict(int index, bool failed) {
  if (index < 0 || index >= Lines_.Count()) return;
  Lines_.Replace(index, Lines_.Line(index) + (failed ? "FAIL" : "PASS"));
  NotifyChanged();
}

void TResultLog::Clear() {
  Lines_.Clear();
  NotifyChanged();
}

void TResultLog::NotifyChanged() {
  if (Changed) Changed();
}

TDetailLog::TDetailLog() { Lines_.Add("Memo1"); }

void TDetailLog::Add(std::string_view text) {
  Lines_.Add(text);
  if (Changed) Changed();
}

}  // namespace station
