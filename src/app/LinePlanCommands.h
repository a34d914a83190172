// Plans published from the line, as the station takes them at start and as
// an engineer publishes one from the command line.
#pragma once

#include "CommandLine.h"

namespace station {

class TMainForm;
class TLineUploader;
class TRecorder;

// --plan line:NAME: starts the window on the newest version of NAME that
// this station can run: the line's, a copy of which it keeps, or, while the
// line is away, its newest copy; a version it cannot run is refused, on
// record. Says which version it runs and where from, then has the uploader
// follow NAME for newer ones. Returns 0, or 2 when there is no version to
// run, having said why on standard error.
int TakeLinePlanAtStart(TMainForm& form, const TAppOptions& options, TRecorder* recorder, TLineUploader* uploader);

// --publish-plan FILE: the signed-in engineer's (where people sign in)
// publication of the plan as its name's next version on the line. Returns
// the exit code: 0, 1 when the line refused, 2 for a refusal here.
int PublishPlanFrom(TMainForm& form, const TAppOptions& options);

}  // namespace station
