// Drives the real window offscreen as an operator would, for machines
// without a display and for the end-to-end tests.
#pragma once

#include <QString>
#include <QStringList>

namespace station {

class TMainForm;

// By default the whole job: every check box ticked, all four tests listed.
struct THeadlessOptions {
  bool CheckDioConfig = true;
  bool CheckSlowDio = true;
  bool CheckFifoSize = true;
  bool VerboseLog = false;
  // Moved to the execute-order list, in this order.
  QStringList Tests{"Test 0", "Test 1", "Test 2", "Test 3"};
  int SingleTest = -1;          // >= 0: click RunSingleTest with this number instead
  QString Bench;                // a named scenario set up on the simulated bench first
  QString Screenshot;           // where to save the window, if anywhere
  bool WithBenchPanel = false;  // open the bench panel too; the screenshot shows it beside the window
  bool WithHistory = false;     // open the history window after the run, the same
  bool DetectOnly = false;
  QString Serial;       // typed into the serial number field before the click
  bool OnPlan = false;  // the window took its choices from a plan: the controls are left as they are
  QString Badge;        // who runs it, where people sign in
};

// Sets up the bench scenario, waits for detection, operates the controls,
// runs, prints both logs to standard output and saves the screenshot.
// Returns 0 for PASS, 1 otherwise.
int RunHeadless(TMainForm& form, const THeadlessOptions& options);

// Where the last run was recorded, or why it was not, once the recorder has
// written it (or 30 seconds have passed).
QString RecordReport(TMainForm& form);
// How the line's database stands, once the last run reached it (or 10
// seconds have passed); empty without a line database.
QString LineReport(TMainForm& form);

}  // namespace station
