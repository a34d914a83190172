// The settings a machine gives every user of the station, where an
// installer or Group Policy writes them: on Windows the registry's
// HKEY_LOCAL_MACHINE\SOFTWARE\Pellory5\Station, elsewhere the system-wide
// file Pellory5/Station.conf under /etc/xdg. The command line overrides
// each of them.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace station {

// Where an effective setting came from.
enum class TSettingSource { ssDefault, ssMachine, ssCommandLine };
const char* SettingSourceText(TSettingSource source);

struct TMachineSettings {
  std::optional<QString> StationName;
  std::optional<QString> LineDatabase;   // a libpq connection string
  std::optional<QString> Plan;           // a plan's file
  std::optional<QString> RecordsFolder;  // where records.sqlite is kept
  std::optional<QString> SignOutAfterMinutes;
  QString Location;  // the registry key or the file, as the output names it
};

// The machine's settings as they stand; a value that is not there (or is
// empty) is none.
TMachineSettings ReadMachineSettings();

// The keys, as the registry and the file hold them.
namespace machine_keys {
inline constexpr const char* kStationName = "StationName";
inline constexpr const char* kLineDatabase = "LineDatabase";
inline constexpr const char* kPlan = "Plan";
inline constexpr const char* kRecordsFolder = "RecordsFolder";
inline constexpr const char* kSignOutAfterMinutes = "SignOutAfterMinutes";
}  // namespace machine_keys

}  // namespace station
