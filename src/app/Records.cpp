#include "Records.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <cstdio>

#include "records/Export.h"
#include "records/RecordStore.h"
#include "window/MainForm.h"

namespace station {

QString RecordsPath(const TStationOptions& options) {
  if (!options.RecordsPath.isEmpty()) return options.RecordsPath;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder + "/records.sqlite";
}

std::unique_ptr<TRecorder> MakeRecorder(const TStationOptions& options) {
  if (options.NoRecords) return nullptr;
  return std::make_unique<TRecorder>(RecordsPath(options).toStdString());
}

void SetUpIdentity(TMainForm& form, const TStationOptions& options) {
  TRunIdentity& identity = form.Station().Identity;
  identity.StationId =
      (options.StationId.isEmpty() ? QSysInfo::machineHostName() : options.StationId.trimmed()).toStdString();
  identity.Operator = options.Operator.trimmed().toStdString();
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
