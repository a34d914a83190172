// Records an earlier version kept elsewhere (in the Windows user's own
// folder) brought into the file every user of the PC shares, once.
#pragma once

#include <cstdint>
#include <string>

namespace station {

struct TBroughtOver {
  bool Found = false;  // there was an old file to bring over
  // Why the file stays where it is until the next start; empty when it came.
  std::string Postponed;
  int64_t Runs = 0;       // runs the shared file did not have yet
  int64_t Events = 0;     // likewise events
  std::string RenamedTo;  // the old file's new name, so that it never comes again
};

// Copies the runs (with their sections, logs and places in the line's
// queue), events, people and settings of `oldPath` that `sharedPath` lacks,
// matched by their ids, in one transaction; then renames the old file to
// "<old>.brought-over" (or "-2", "-3"... when taken). A run still waiting
// for the line waits in the shared file; one the line already has does not
// go again, and nothing the shared file has is changed. A station still
// running on the old file postpones it. Throws TDbError (either file
// unreadable or newer than this program, or the shared file busy past its
// wait); a rename that fails is a TDbError after the commit, and the next
// attempt brings nothing twice.
TBroughtOver BringOverRecords(const std::string& oldPath, const std::string& sharedPath);

}  // namespace station
