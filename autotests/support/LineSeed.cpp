/*
 * Writes the runs to a temporary records file, then copies each run's rows from it to the given
 * database.
 */
#include "LineSeed.h"

#include "TempDir.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"

namespace support {

void SendToLine(station::TDatabase& line, const std::vector<station::TRunRecord>& runs) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  {
    // This scope destroys the store before the file is reopened for upload.
    station::TRecordStore store(path);
    for (const station::TRunRecord& run : runs) store.RunEnded(run);
  }
  const auto local = station::OpenRecordsForUpload(path);
  for (const station::TRunRecord& run : runs) station::InsertRunRows(line, station::ReadRunRows(*local, run.RunId));
}

}  // namespace support
