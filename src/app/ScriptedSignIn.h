// The scripted run's sign-in: where people sign in, --badge says who runs
// it, through the window's own sign-in panel, and the run goes only as far
// as their role allows.
#pragma once

#include <vector>

#include "HeadlessRun.h"
#include "records/People.h"

namespace station {

class TMainForm;

// What the scripted run asks to do; `otherPlan`: its --plan is not the one
// set for the station.
std::vector<TAction> ActionsOf(const THeadlessOptions& run, bool otherPlan = false);

// Signs in the holder of --badge, their PIN from STATION_PIN or standard
// input, and checks their role against what the run asks. Returns 0 when the
// run may go; else 2, having said why on standard error. A station where
// nobody signs in runs as it always did, and refuses --badge. A --plan other
// than the station's (--station-plan) is an engineer's, and its run an
// engineering one; where people sign in and no plan is set for the
// station, every --plan is another.
int SignInForScriptedRun(TMainForm& form, const THeadlessOptions& run);

// Signs in the holder of `badge` (a PIN from STATION_PIN or standard input,
// where the role needs one) and checks that their role allows `actions`.
// Returns 0 when it does, or where nobody signs in and no badge was given;
// else 2, having said why on standard error.
int SignInWithBadge(TMainForm& form, const QString& badge, const std::vector<TAction>& actions);

}  // namespace station
