#include "Records.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <cstdio>

#include "platform/SharedFolder.h"
#include "records/BringOver.h"
#include "records/Export.h"
#include "records/History.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "records/Schema.h"
#include "window/MainForm.h"
#include "window/SignInPanel.h"

namespace station {

namespace {

// An earlier version's records: the Windows user's own data folder, which
// this version leaves for the folder every user of the PC shares.
QString EarlierRecordsPath() {
#ifdef Q_OS_WIN
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/records.sqlite";
#else
  return {};
#endif
}

// Brings the records an earlier version kept for this Windows user into the
// shared file, once, and says what came; whatever goes wrong, the station
// records in the shared file and tries again at its next start.
void BringOverEarlierRecords(const QString& sharedPath) {
  const QString earlier = EarlierRecordsPath();
  if (earlier.isEmpty() || QDir::cleanPath(earlier) == QDir::cleanPath(sharedPath)) return;
  try {
    const TBroughtOver moved = BringOverRecords(earlier.toStdString(), sharedPath.toStdString());
    if (!moved.Found) return;
    if (!moved.Postponed.empty()) {
      std::fprintf(stderr, "The records at %s stay there for now: %s.\n", earlier.toUtf8().constData(),
                   moved.Postponed.c_str());
      return;
    }
    std::printf("The records at %s were brought over to %s: %lld runs and %lld events; the old file is now %s.\n",
                earlier.toUtf8().constData(), sharedPath.toUtf8().constData(), static_cast<long long>(moved.Runs),
                static_cast<long long>(moved.Events), moved.RenamedTo.c_str());
  } catch (const TDbError& error) {
    std::fprintf(stderr, "The records at %s could not be brought over to %s: %s.\n", earlier.toUtf8().constData(),
                 sharedPath.toUtf8().constData(), error.what());
  }
}

}  // namespace

QString DefaultRecordsFolder() {
  const QString shared = QString::fromStdString(ProgramDataFolder("Pellory5/Station"));
  if (!shared.isEmpty()) return QDir::fromNativeSeparators(shared);
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString RecordsPath(const TStationOptions& options) {
  if (!options.RecordsPath.isEmpty()) return options.RecordsPath;
  return DefaultRecordsFolder() + "/records.sqlite";
}

QString PrepareRecords(const TStationOptions& options) {
  const QString path = RecordsPath(options);
  // A file named on the command line goes where it is named; the default
  // folder and the machine's are made for every user of the PC.
  if (options.RecordsSource == TSettingSource::ssCommandLine) return path;
  const QString folder = QFileInfo(path).absolutePath();
  const std::string refused = MakeSharedFolder(folder.toStdString());
  if (!refused.empty())
    std::fprintf(stderr, "The records' folder %s could not be made: %s.\n", folder.toUtf8().constData(),
                 refused.c_str());
  if (options.RecordsSource == TSettingSource::ssDefault) BringOverEarlierRecords(path);
  return path;
}

std::unique_ptr<TRecorder> MakeRecorder(const TStationOptions& options) {
  if (options.NoRecords) return nullptr;
  return std::make_unique<TRecorder>(PrepareRecords(options).toStdString());
}

TLineLink::TLineLink(const TAppOptions& options, TRecorder* recorder) : Recorder_(recorder) {
  if (options.Station.LineDatabase.isEmpty() || !Recorder_) return;
  Uploader_ = std::make_unique<TLineUploader>(Recorder_->Path(), options.Line);
  Recorder_->SetCommitted([line = Uploader_.get()] { line->Nudge(); });
}

TLineLink::~TLineLink() {
  // Once this returns, the recorder's thread never nudges the uploader again.
  if (Uploader_) Recorder_->SetCommitted(nullptr);
}

void ResumeFixtureWatch(TMainForm& form, TRecorder* recorder) {
  if (!recorder) return;
  // The recorder makes or migrates the file on its own thread first.
  recorder->WaitIdle(std::chrono::seconds(5));
  constexpr int kLookBack = 50;  // runs; a streak longer than this is noticed anyway
  std::vector<TRunRecord> runs;
  try {
    const auto db = OpenRecordsForReading(recorder->Path());
    THistoryFilter filter;
    filter.Station = form.Station().Identity.StationId;
    filter.WithEngineering = true;  // the watch saw every run as it ended
    for (const THistoryRow& row : QueryRuns(*db, filter, std::nullopt, kLookBack)) {
      if (row.Verdict != TRunVerdict::rvPass && row.Verdict != TRunVerdict::rvFail) continue;
      if (auto run = LoadRun(*db, row.RunId, false)) runs.push_back(std::move(*run));
      if (row.Verdict == TRunVerdict::rvPass) break;
    }
  } catch (const TDbError&) {
    return;  // the record panel says what is wrong with the records
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) form.Station().Fixture.Observe(*run);
  form.ShowFixtureNotice();
}

int InitLineDatabase(const TLineAddress& line) {
  try {
    OpenLineDatabase(line, true);
    std::printf("The line database (%s) has this station's tables (schema %d).\n", line.Display.c_str(),
                kSchemaVersion);
    return 0;
  } catch (const TDbError& error) {
    std::fprintf(stderr, "The line database (%s) could not be made ready: %s.\n", line.Display.c_str(), error.what());
    return 1;
  }
}

std::string StationName(const TStationOptions& options) {
  return (options.StationId.isEmpty() ? QSysInfo::machineHostName() : options.StationId.trimmed()).toStdString();
}

void SetUpIdentity(TMainForm& form, const TStationOptions& options) {
  TRunIdentity& identity = form.Station().Identity;
  identity.StationId = StationName(options);
  form.SignIn()->SetOperatorName(options.Operator.trimmed().toStdString());
  if (options.SignOutAfter) form.SignIn()->SetIdleTime(*options.SignOutAfter);
}

int RunExport(const TStationOptions& station, const TExportOptions& options) {
  const QString path = RecordsPath(station);
  if (!QFileInfo::exists(path)) {
    std::fprintf(stderr, "There are no records at %s.\n", path.toUtf8().constData());
    return 2;
  }
  THistoryFilter filter;
  filter.SerialContains = options.Serial.toStdString();
  filter.FromMs = options.SinceMs;
  filter.Person = options.Person.toStdString();
  filter.WithEngineering = options.WithEngineering;
  const std::string file = options.File.toStdString();
  try {
    const auto db = OpenRecordsForReading(path.toStdString());
    const int64_t written = ExportRuns(*db, filter, file, *ExportFormatOf(file));
    std::printf("Exported %lld runs from %s to %s.\n", static_cast<long long>(written), path.toUtf8().constData(),
                file.c_str());
    return 0;
  } catch (const TDbError& error) {
    std::fprintf(stderr, "The records cannot be read: %s.\n", error.what());
  } catch (const TExportError& error) {
    std::fprintf(stderr, "The export failed: %s.\n", error.what());
  }
  return 2;
}

}  // namespace station
