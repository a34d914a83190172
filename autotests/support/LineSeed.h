// Runs put on a test's line as a station's uploader puts them there:
// committed in a station's file first, then their rows inserted on the line,
// in order.
#pragma once

#include <vector>

#include "model/RunRecord.h"
#include "records/Database.h"

namespace support {

void SendToLine(station::TDatabase& line, const std::vector<station::TRunRecord>& runs);

}  // namespace support
