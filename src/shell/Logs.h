// The result log, which the operator reads, and the detail log, which
// collects raw stream detail. Both are touched on the window's thread only;
// worker threads reach them through the queues in LogQueue.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "LogLines.h"

namespace station {

class TResultLog {
 public:
  // Appends `text` (line breaks split it) and returns the index of the first
  // line added: a text that begins with a line break returns the index of
  // the empty line in front of it.
  int AddResultLine(std::string_view text);
  // Appends "FAIL" or "PASS" to line `index`; an index that names no line
  // changes nothing.
  void AppendVerdict(int index, bool failed);
  void Clear();

  const TLogLines& Lines() const { return Lines_; }
  std::function<void()> Changed;  // set by the view

 private:
  void NotifyChanged();
  TLogLines Lines_;
};

class TDetailLog {
 public:
  // Starts with the view's design line, which is never removed.
  TDetailLog();
  void Add(std::string_view text);

  // A run's own text of what it adds, lines joined by "\n", built as the
  // lines come in: a verbose run's record then takes its 8 MB without the
  // window's thread joining them all at the run's end. Taking it ends it;
  // without a start it is empty.
  void StartTranscript();
  std::string TakeTranscript();

  const TLogLines& Lines() const { return Lines_; }
  std::function<void()> Changed;  // set by the view

 private:
  TLogLines Lines_;
  bool Transcribing_ = false;
  std::string Transcript_;
  int TranscriptLines_ = 0;
  size_t LastTranscriptBytes_ = 0;  // room made at the start, so the text rarely moves as it grows
};

}  // namespace station
