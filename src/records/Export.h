// Runs out of the records, for a spreadsheet (CSV, one row per run) or for
// another program (JSON, one document per run with its sections and logs).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "Database.h"
#include "History.h"

namespace station {

enum class TExportFormat { efCsv, efJson };

// The format a file name asks for; none for an extension it does not know.
std::optional<TExportFormat> ExportFormatOf(const std::string& path);

// Writes the runs the filter selects, oldest first, to `path`: into a
// temporary file beside it first, renamed over it once whole, so that a
// half-written export never takes the name. Returns how many runs it wrote.
// Throws TDbError (the database) or TExportError (the file).
int64_t ExportRuns(TDatabase& db, const THistoryFilter& filter, const std::string& path, TExportFormat format);

class TExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field of a CSV row, quoted when it must be; text as a JSON string.
std::string CsvField(const std::string& field);
std::string JsonString(const std::string& text);
// One run as the JSON export writes it, with its logs.
std::string RunJson(const TRunRecord& record, int attempt);

// Text forms used by the export and by the history window.
std::string IsoUtc(int64_t ms);     // 2026-12-15T10:48:06.123Z
std::string PidText(uint32_t pid);  // 0x800C; empty for 0
// "Fast DIO: Test 2", "Stream open/close".
std::string SectionTitle(const std::string& section, const std::string& test);

}  // namespace station
