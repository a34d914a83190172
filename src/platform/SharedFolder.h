// A folder that every user of the PC writes in: the bench PC's records,
// which whoever logs on to Windows at the bench must be able to add to.
#pragma once

#include <string>

namespace station {

// Makes `folder` (UTF-8) and its parents when missing; a folder this makes
// on Windows lets the PC's users read, create and write files in it but
// delete none (the system and administrators may do anything). A folder
// already there keeps whatever rights it has: plant IT may have set its
// own. Returns why it could not be made, or an empty string.
std::string MakeSharedFolder(const std::string& folder);

// The folder Windows keeps every user's program data in (%ProgramData%,
// "C:\ProgramData"), with `below` joined to it; empty on other systems.
std::string ProgramDataFolder(const std::string& below);

}  // namespace station
