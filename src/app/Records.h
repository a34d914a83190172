// The station's records as the program sets them up: where the file is, the
// recorder that keeps the runs, and the export from the command line.
#pragma once

#include <QString>
#include <memory>

#include "CommandLine.h"
#include "records/LineUploader.h"
#include "records/Recorder.h"

namespace station {

class TMainForm;

// Where the records go when neither the command line nor the machine names
// a file: on Windows %ProgramData%\Pellory5\Station, shared by every user
// of the PC; elsewhere the user's data folder.
QString DefaultRecordsFolder();

// The records file the options name, or records.sqlite in the default
// folder. Makes nothing.
QString RecordsPath(const TStationOptions& options);

// The records file, its folder made when missing (the default folder and
// the machine's for every user of the PC), and on Windows the records an
// earlier version kept in the user's own folder brought over, once. Says on
// the standard error what it could not do; the recorder then reports the
// file itself.
QString PrepareRecords(const TStationOptions& options);

// Lets the station's fixture watch pick up where this station left off: its
// recent runs on record, back to its last pass, as if it had just seen them.
// Records that cannot be read leave the watch as it is.
void ResumeFixtureWatch(TMainForm& form, TRecorder* recorder);

// The recorder for the window or the scripted run; none with --no-records.
std::unique_ptr<TRecorder> MakeRecorder(const TStationOptions& options);

// The uploader to the line's database, told of every run the recorder
// commits; it is unhooked from the recorder before it goes.
class TLineLink {
 public:
  // None without --line-database.
  TLineLink(const TAppOptions& options, TRecorder* recorder);
  ~TLineLink();
  TLineLink(const TLineLink&) = delete;
  TLineLink& operator=(const TLineLink&) = delete;
  TLineUploader* Uploader() const { return Uploader_.get(); }

 private:
  TRecorder* const Recorder_;
  std::unique_ptr<TLineUploader> Uploader_;
};

// --init-line-database: makes or migrates the line's tables and says so.
// Returns the exit code: 0, or 1 when the server refused.
int InitLineDatabase(const TLineAddress& line);

// The station's name and operator, as every record carries them.
void SetUpIdentity(TMainForm& form, const TStationOptions& options);
// --station, or the host's name.
std::string StationName(const TStationOptions& options);

// --export-records: writes the file and says what it did. Returns the exit
// code: 0, or 2 for input it cannot use (the records, the file's folder).
int RunExport(const TStationOptions& station, const TExportOptions& options);

}  // namespace station
