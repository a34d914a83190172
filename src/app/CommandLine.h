// The station's command line and its identity as an application.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "HeadlessRun.h"
#include "MachineSettings.h"
#include "PeopleCommands.h"
#include "window/PlanFiles.h"
#include "records/PostgresDatabase.h"

class QApplication;

namespace station {

// What the command line asks for.
enum class TCommandLine {
  clWindow,       // the window (options that set up the station only)
  clHeadless,     // the scripted run
  clExport,       // runs out of the records into a file
  clInitLine,     // make or migrate the line database's tables, then exit
  clPeople,       // change the people who sign in, then exit
  clStationPlan,  // set the station's plan, then exit
  clPublishPlan,  // publish a plan on the line, then exit
  clDone,         // help, the version or the scenarios: `message` says it, exit 0
  clBad,          // `message` says what is wrong, exit 2
};

// The station's records, its name and its operator, for the window and the
// scripted run alike.
struct TStationOptions {
  QString RecordsPath;  // empty: records.sqlite in the records' default folder
  TSettingSource RecordsSource = TSettingSource::ssDefault;
  bool NoRecords = false;
  QString Operator;
  QString StationId;                                 // empty: the host name
  QString LineDatabase;                              // a libpq connection string; empty: no line database
  std::optional<std::chrono::minutes> SignOutAfter;  // none: the default idle time
};

struct TExportOptions {
  QString File;
  std::optional<qint64> SinceMs;
  QString Serial;  // runs whose serial holds this
  QString Person;  // runs of this badge or operator's name
  bool WithEngineering = false;
};

// A setting as --show-settings prints it.
struct TShownSetting {
  QString Name;
  QString Value;
  TSettingSource Source;
};

// A plan setting that starts with this names a plan published on the line.
inline constexpr const char* kLinePlanPrefix = "line:";

struct TAppOptions {
  TStationOptions Station;
  TLineAddress Line;  // parsed from Station.LineDatabase
  THeadlessOptions Run;
  TExportOptions Export;
  TPeopleChange People;
  std::optional<TRunPlan> Plan;         // --plan: the window starts on it, locked
  std::optional<TRunPlan> StationPlan;  // --station-plan
  QString LinePlan;                     // --plan line:NAME: the name followed on the line
  std::optional<TRunPlan> Published;    // --publish-plan
  QString PublishedPath;
  std::vector<TShownSetting> Settings;  // each setting as it took effect
};

// Reads the machine's settings, which the command line overrides.
TCommandLine ParseCommandLine(const QStringList& arguments, TAppOptions& options, QString& message);
// The same, on the machine's settings given.
TCommandLine ParseCommandLine(const QStringList& arguments, const TMachineSettings& machine, TAppOptions& options,
                              QString& message);

// True when the arguments only set up the station (its records, its name, its
// operator): the window then opens as without them. Read before the
// application exists, which has to know whether it has a screen.
bool OnlySetsUpTheStation(const QStringList& arguments);

// The application's name and version, before any window exists.
void SetUpApplication(QApplication& app);

}  // namespace station
