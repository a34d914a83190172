/*
 * Both logs append to a line store and then call Changed, if it is set. Between StartTranscript
 * and TakeTranscript the detail log also copies the lines it adds, as the store split them, into
 * one text.
 */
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
  const int first = Lines_.Add(text);
  if (Transcribing_)
    for (int i = first; i < Lines_.Count(); ++i, ++TranscriptLines_) {
      // Counting lines, not testing for empty text, keeps an empty first line: "" and then "a"
      // give "\na".
      if (TranscriptLines_ > 0) Transcript_ += '\n';
      Transcript_ += Lines_.Line(i);
    }
  if (Changed) Changed();
}

void TDetailLog::StartTranscript() {
  Transcript_.clear();
  Transcript_.reserve(LastTranscriptBytes_);
  TranscriptLines_ = 0;
  Transcribing_ = true;
}

std::string TDetailLog::TakeTranscript() {
  Transcribing_ = false;
  LastTranscriptBytes_ = Transcript_.size();
  TranscriptLines_ = 0;
  return std::move(Transcript_);
}

}  // namespace station
