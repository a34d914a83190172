// Notices the station's own fixture failing. The reference board and the
// cable stay on the bench all day; when one of them goes bad, every board
// fails in the same place. Boards in a row that fail with the same first
// failure say so, in plain words, until a board passes. The notice never
// changes a verdict and never stops a run.
#pragma once

#include <string>
#include <vector>

#include "model/RunRecord.h"

namespace station {

class TFixtureWatch {
 public:
  // Three different boards in a row. Two boards of one bad batch may well
  // fail alike; a third that fails the same way, after a good board would
  // have broken the streak, is far likelier the fixture than chance, and a
  // technician checking the fixture then loses one board's time, not a
  // morning's boards. A board retested counts once, so that retesting one
  // bad board never raises it; a run without a serial is a board of its own.
  static constexpr int kBoardsInARow = 3;

  // Takes a finished run. A pass ends the streak and the notice; a run that
  // did not finish (refused, interrupted) changes nothing. Returns the
  // notice that stands after it, empty when none does.
  const std::string& Observe(const TRunRecord& run);
  const std::string& Notice() const { return Notice_; }

 private:
  std::string Section_;  // the streak's first failure
  std::string Test_;
  std::vector<std::string> Boards_;  // in the streak, each once
  bool PointsAtReference_ = true;    // every run of the streak does
  std::string Notice_;
};

// Whether a failed run points at the reference board rather than the board
// under test or the cable: its first failure names the reference board, or
// every fast DIO test in which the reference board sends failed while one
// in which the board under test sends passed.
bool PointsAtReferenceBoard(const TRunRecord& run);

}  // namespace station
