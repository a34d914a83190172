/*
 * Reads what the machine sets for all its users into optional strings, so that a caller can tell a
 * setting left out from one that is given, and puts into words which source a setting came from.
 */
#include "MachineSettings.h"

#include <QDir>
#include <QSettings>

namespace station {

const char* SettingSourceText(TSettingSource source) {
  switch (source) {
    case TSettingSource::ssDefault: return "default";
    case TSettingSource::ssMachine: return "machine";
    case TSettingSource::ssCommandLine: return "command line";
  }
  return "default";
}

TMachineSettings ReadMachineSettings() {
  // The registry on Windows, an INI file (Pellory5/Station.conf) elsewhere.
  QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, "Pellory5", "Station");
  // Text is trimmed before the test, so a value of spaces alone counts as none, just as a missing
  // key does.
  auto value = [&settings](const char* key) -> std::optional<QString> {
    const QString text = settings.value(key).toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  };
  TMachineSettings machine;
  machine.StationName = value(machine_keys::kStationName);
  machine.LineDatabase = value(machine_keys::kLineDatabase);
  machine.Plan = value(machine_keys::kPlan);
  machine.RecordsFolder = value(machine_keys::kRecordsFolder);
  machine.SignOutAfterMinutes = value(machine_keys::kSignOutAfterMinutes);
  machine.Location = QDir::toNativeSeparators(settings.fileName());
  return machine;
}

}  // namespace station
