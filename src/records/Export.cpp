/*
 * Turns run records into CSV or JSON text and writes an export file. ExportRuns opens the
 * temporary file and picks a writer. ForEachRun then collects the ids of the selected runs through
 * QueryRuns, loads each record with LoadRun and hands it to that writer with its attempt number.
 * WriteJsonRun also serves RunJson, so a single run reads the same as in an export. The CSV header
 * and rows walk one shared list of section columns, which keeps those columns lined up.
 */
#include "Export.h"

#include <array>
#include <sstream>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "RunRows.h"
#include "Utf8Path.h"
#include "platform/CalendarTime.h"

namespace station {

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a 5" rail becomes "a 5"" rail". An empty field stays empty, without quotes.
std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be negative,
  // pass the test for below 0x20 and be escaped as control characters. As it is, they go out
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          quoted += escaped;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

namespace {

// The sections a record can hold, in run order: a column each in CSV.
const std::array<std::pair<const char*, const char*>, 11> kSectionColumns{{
    {sections::kBasicConfiguration, ""},
    {sections::kStreamOpenClose, ""},
    {sections::kSlowDio, "Write ABC, Read D"},
    {sections::kSlowDio, "Write D, Read ABC"},
    {sections::kFastDio, "Test 0"},
    {sections::kFastDio, "Test 1"},
    {sections::kFastDio, "Test 2"},
    {sections::kFastDio, "Test 3"},
    {sections::kFastDio, ""},
    {sections::kFifoCheck, ""},
    {sections::kFinalConfiguration, ""},
}};

std::string Csv(const std::string& field) { return CsvField(field); }
std::string Json(const std::string& text) { return JsonString(text); }

// The names here and the values in WriteCsvRow are matched by position alone, so a column added to
// one must be added at the same place in the other.
void WriteCsvHeader(std::ostream& out) {
  out << "run_id,started_at,ended_at,serial,attempt,verdict,not_run_reason,first_failure_section,"
         "first_failure_test,first_failure_line,station,operator,version,ref_pid,uut_pid,fifo_measured_bytes,"
         "fifo_expected_bytes";
  for (const auto& [section, test] : kSectionColumns) out << ',' << Csv(SectionTitle(section, test));
  // Added later: at the end, so that a sheet that reads columns by position
  // reads what it did.
  out << ",plan_name,plan_digest,fixture_notice,badge,person_role,signed_in,engineering,plan_version";
  out << "\r\n";
}

// What a run does not have becomes an empty cell, never a missing one: no end time, an attempt of
// 0, no FIFO result. The commas are written regardless, so later columns do not shift.
void WriteCsvRow(std::ostream& out, const TRunRecord& r, int attempt) {
  out << r.RunId << ',' << IsoUtc(r.StartedAtMs) << ',' << (r.EndedAtMs ? IsoUtc(*r.EndedAtMs) : "") << ','
      << Csv(r.Serial) << ',' << (attempt > 0 ? std::to_string(attempt) : "") << ',' << RunVerdictText(r.Verdict) << ','
      << Csv(r.NotRunReason) << ',' << Csv(r.FirstFailureSection) << ',' << Csv(r.FirstFailureTest) << ','
      << Csv(r.FirstFailureLine) << ',' << Csv(r.StationId) << ',' << Csv(r.Operator) << ',' << Csv(r.Version) << ','
      << PidText(r.RefPid) << ',' << PidText(r.UutPid) << ',' << (r.Fifo ? std::to_string(r.Fifo->MeasuredBytes) : "")
      << ',' << (r.Fifo ? std::to_string(r.Fifo->ExpectedBytes) : "");
  // Looks up each column's section and test among the run's results. The comma comes first, so a
  // section that did not run leaves its cell blank. The Fast DIO column without a test takes only
  // results whose test is empty.
  for (const auto& [section, test] : kSectionColumns) {
    out << ',';
    for (const TSectionResult& row : r.Sections)
      if (row.Section == section && row.Test == test) out << VerdictText(row.Verdict);
  }
  out << ',' << Csv(r.PlanName) << ',' << Csv(r.PlanDigest) << ',' << Csv(r.FixtureNotice) << ',' << Csv(r.Badge) << ','
      << Csv(r.Role) << ',' << (r.SignedIn ? "true" : "false") << ',' << (r.Engineering ? "true" : "false") << ','
      << r.PlanVersion << "\r\n";
}

// Writes one object with no newline or comma after it, which leaves the separators to the caller.
// Unlike the CSV row, a missing end time, single test or FIFO result is null, and an attempt of 0
// is written as 0.
void WriteJsonRun(std::ostream& out, const TRunRecord& r, int attempt) {
  out << "{\"run_id\": " << Json(r.RunId) << ", \"station\": " << Json(r.StationId)
      << ", \"version\": " << Json(r.Version) << ", \"operator\": " << Json(r.Operator)
      << ", \"person\": {\"badge\": " << Json(r.Badge) << ", \"role\": " << Json(r.Role)
      << ", \"signed_in\": " << (r.SignedIn ? "true" : "false") << "}"
      << ", \"engineering\": " << (r.Engineering ? "true" : "false") << ", \"serial\": " << Json(r.Serial)
      << ", \"attempt\": " << attempt << ", \"started_at\": " << Json(IsoUtc(r.StartedAtMs))
      << ", \"ended_at\": " << (r.EndedAtMs ? Json(IsoUtc(*r.EndedAtMs)) : "null")
      << ", \"verdict\": " << Json(RunVerdictText(r.Verdict)) << ", \"not_run_reason\": " << Json(r.NotRunReason)
      << ",\n  \"boards\": {\"ref_index\": " << r.RefIndex << ", \"uut_index\": " << r.UutIndex
      << ", \"ref_pid\": " << Json(PidText(r.RefPid)) << ", \"uut_pid\": " << Json(PidText(r.UutPid))
      << ", \"expected_fifo_bytes\": " << r.ExpectedFifoBytes << "}"
      << ",\n  \"choices\": {\"clock_mhz\": " << r.ClockMhz
      << ", \"check_dio_config\": " << (r.CheckDioConfig ? "true" : "false")
      << ", \"check_slow_dio\": " << (r.CheckSlowDio ? "true" : "false")
      << ", \"check_fifo_size\": " << (r.CheckFifoSize ? "true" : "false")
      << ", \"verbose_log\": " << (r.VerboseLog ? "true" : "false")
      << ", \"single_test\": " << (r.SingleTest ? std::to_string(*r.SingleTest) : "null") << ", \"listed_tests\": [";
  for (size_t i = 0; i < r.ListedTests.size(); ++i) out << (i ? ", " : "") << r.ListedTests[i];
  out << "], \"plan\": {\"name\": " << Json(r.PlanName) << ", \"digest\": " << Json(r.PlanDigest)
      << ", \"version\": " << r.PlanVersion << "}, \"nothing_chosen\": " << (NothingChosen(r) ? "true" : "false")
      << "},\n  \"sections\": [";
  for (size_t i = 0; i < r.Sections.size(); ++i) {
    const TSectionResult& s = r.Sections[i];
    out << (i ? ",\n    " : "\n    ") << "{\"section\": " << Json(s.Section) << ", \"test\": " << Json(s.Test)
        << ", \"verdict\": " << Json(VerdictText(s.Verdict)) << ", \"failure_line\": " << Json(s.FailureLine) << "}";
  }
  out << "],\n  \"fifo\": ";
  if (r.Fifo)
    out << "{\"measured_bytes\": " << r.Fifo->MeasuredBytes << ", \"expected_bytes\": " << r.Fifo->ExpectedBytes
        << ", \"frames\": " << r.Fifo->Frames
        << ", \"match\": " << (r.Fifo->MeasuredBytes == r.Fifo->ExpectedBytes ? "true" : "false") << "}";
  else
    out << "null";
  out << ",\n  \"first_failure\": {\"section\": " << Json(r.FirstFailureSection)
      << ", \"test\": " << Json(r.FirstFailureTest) << ", \"line\": " << Json(r.FirstFailureLine) << "}"
      << ",\n  \"fixture_notice\": " << Json(r.FixtureNotice) << ",\n  \"result_log\": " << Json(r.ResultLog)
      << ",\n  \"detail_log\": " << Json(r.DetailLog) << "}";
}

// Runs oldest first, a page at a time, with their attempt numbers.
template <typename TEach>
int64_t ForEachRun(TDatabase& db, const THistoryFilter& filter, TEach each) {
  // The history pages newest first; an export reads them all and turns the
  // ids round, so that the runs themselves are loaded one at a time.
  std::vector<std::pair<std::string, int>> ids;
  // Empty for the first query, which therefore starts at the newest run.
  std::optional<THistoryCursor> after;
  while (true) {
    const auto page = QueryRuns(db, filter, after, 1000);
    for (const auto& row : page) ids.emplace_back(row.RunId, row.Attempt);
    // A short page is the last one. With exactly 2000 runs a third query returns nothing and ends
    // the loop here, so back() below is never called on an empty page.
    if (page.size() < 1000) break;
    // The cursor needs the id as well as the start time: runs that started in the same millisecond
    // are ordered by id, and the time alone could not tell where among them the page ended.
    after = THistoryCursor{page.back().StartedAtMs, page.back().RunId};
  }
  int64_t written = 0;
  // Walks the ids backwards to give the oldest run first. A run that LoadRun does not find is
  // skipped and not counted.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    if (const auto record = LoadRun(db, it->first)) {
      // Passes the count before it is raised, so the first run written gets 0 even if earlier ids
      // were skipped; the JSON separators rely on that.
      each(*record, it->second, written);
      ++written;
    }
  return written;
}

}  // namespace

// Goes by the last extension in any case: runs.CSV gives efCsv, while runs.csv.gz gives none.
std::optional<TExportFormat> ExportFormatOf(const std::string& path) {
  const std::string extension = Utf8Text(Utf8Path(path).extension());
  std::string lower;
  // tolower is undefined for negative values other than EOF, which bytes of a non-ASCII extension
  // could be without the cast.
  for (char c : extension) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == ".csv") return TExportFormat::efCsv;
  if (lower == ".json") return TExportFormat::efJson;
  return std::nullopt;
}

int64_t ExportRuns(TDatabase& db, const THistoryFilter& filter, const std::string& path, TExportFormat format) {
  const std::filesystem::path target = Utf8Path(path);
  // The suffix goes after the whole name, runs.csv.part for runs.csv, so the file lies in the
  // target's folder and the rename does not have to cross file systems.
  const std::filesystem::path temporary = Utf8Path(path + ".part");
  // Binary, so that Windows does not turn the \n of the CSV line ends into a second \r\n.
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) throw TExportError("cannot write " + path + ": its folder is missing or cannot be written");
  int64_t written = 0;
  try {
    if (format == TExportFormat::efCsv) {
      WriteCsvHeader(out);
      written =
          ForEachRun(db, filter, [&](const TRunRecord& r, int attempt, int64_t) { WriteCsvRow(out, r, attempt); });
    } else {
      out << "[";
      written = ForEachRun(db, filter, [&](const TRunRecord& r, int attempt, int64_t index) {
        // The separator goes before each run, with no comma before the first, so none is left
        // trailing. With no runs the file holds just an empty array.
        out << (index ? ",\n" : "\n");
        WriteJsonRun(out, r, attempt);
      });
      out << "\n]\n";
    }
    // Pushes out what is still buffered, so that a full disk shows in the stream before the
    // rename. One check is enough, since a failed stream stays failed through later writes.
    out.flush();
    if (!out) throw TExportError("writing " + path + " failed (is the disk full?)");
    out.close();
  } catch (...) {
    // Closed before removal, as Windows does not normally delete an open file. The rethrow passes
    // a database error on with its own type.
    out.close();
    std::filesystem::remove(temporary);
    throw;
  }
  std::error_code error;
  // The error code form lets a failed rename reach the caller as TExportError instead of a
  // filesystem exception.
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary);
    throw TExportError("cannot write " + path + " (" + error.message() + ")");
  }
  return written;
}

std::string RunJson(const TRunRecord& record, int attempt) {
  std::ostringstream out;
  WriteJsonRun(out, record, attempt);
  return out.str();
}

// Splits milliseconds since 1970 into whole seconds for the calendar and a remainder for the
// fraction: 1500 gives 1970-01-01T00:00:01.500Z.
std::string IsoUtc(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const std::tm utc = UtcTime(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

// Pads to at least four upper-case digits, so 0x1f reads 0x001F; a longer value is not cut and
// still fits the buffer.
std::string PidText(uint32_t pid) {
  if (pid == 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", pid);
  return text;
}

std::string SectionTitle(const std::string& section, const std::string& test) {
  return test.empty() ? section : section + ": " + test;
}

}  // namespace station
