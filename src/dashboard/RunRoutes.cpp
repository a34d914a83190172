// A run: its page, with a page of its detail log, and its JSON, the detail
// log streamed from its stored form as the client takes it.
#include <malloc.h>

#include "DashboardServer.h"
#include "DetailPages.h"
#include "LineQueries.h"
#include "Pages.h"
#include "RouteHelpers.h"
#include "records/Export.h"
#include "records/LogCompression.h"
#include "records/RunRows.h"

namespace station {

namespace {

constexpr size_t kLongestRunId = 64;

// A long log's compressed bytes and pieces, freed, go back to the system
// rather than stay with the allocator: eight viewers of a long log leave
// the process as it was.
void ReturnMemory() { malloc_trim(0); }

// The run's id from /run/ID or /run/ID.json; empty for one no run has.
std::string RunId(const std::string& path, const std::string& suffix) {
  const size_t start = std::string("/run/").size();
  const std::string id = path.substr(start, path.size() - start - suffix.size());
  if (id.empty() || id.size() > kLongestRunId) return {};
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
  return id;
}

// The run's JSON, whose last value is its detail log: everything before
// that log is made at once, the log a piece at a time from its stored form.
http::TBodyPieces RunJsonPieces(const TRunRecord& run, std::optional<TStoredLogs> logs) {
  TRunRecord head = run;
  head.ResultLog = logs ? logs->ResultLog : "";
  head.DetailLog.clear();
  std::string start = RunJson(head, 0);
  const std::string emptyEnd = "\"\"}";
  start.resize(start.size() - emptyEnd.size());
  struct TState {
    std::string Start;
    std::optional<TStoredLogs> Logs;
    std::unique_ptr<TLogReader> Reader;
    int Step = 0;  // 0: the start, 1: the log's pieces, 2: the end, 3: done
  };
  auto state = std::make_shared<TState>();
  state->Start = std::move(start) + "\"";
  state->Logs = std::move(logs);
  if (state->Logs) state->Reader = std::make_unique<TLogReader>(state->Logs->CompressedDetailLog);
  return [state](std::string& next) {
    if (state->Step == 0) {
      next = std::move(state->Start);
      state->Step = 1;
      return true;
    }
    std::string piece;
    if (state->Step == 1 && state->Reader && state->Reader->Next(piece)) {
      // Quoted a piece at a time: the quoting is byte by byte.
      next = JsonString(piece);
      next = next.substr(1, next.size() - 2);
      return true;
    }
    if (state->Step <= 2) {
      state->Step = 3;
      state->Reader.reset();
      state->Logs.reset();
      next = "\"}";
      return true;
    }
    ReturnMemory();
    return false;
  };
}

void RunJsonDownload(const THttpRequest& req, THttpResponse& res, TDatabase& db) {
  const std::string runId = RunId(req.Path, ".json");
  const auto run = runId.empty() ? std::nullopt : LoadRun(db, runId, false);
  if (!run) return Plain(res, 404, "The line has no run " + runId + ".");
  res.SetHeader("Content-Disposition", "attachment; filename=\"run-" + runId + ".json\"");
  res.ContentType = "application/json";
  res.Pieces = RunJsonPieces(*run, ReadStoredLogs(db, runId));
}

void ShowRun(const THttpRequest& req, THttpResponse& res, TDatabase& db) {
  const std::string runId = RunId(req.Path, "");
  int page = 1;
  if (req.HasParam("detail")) {
    const std::string text = req.Param("detail");
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
      return Plain(res, 400, "detail is a page number.");
    page = std::stoi(text);
  }
  auto run = runId.empty() ? std::nullopt : LoadRun(db, runId, false);
  if (!run) return Plain(res, 404, "The line has no run " + runId + ".");
  const std::string started = TimeText(db, run->StartedAtMs);
  const std::string ended = run->EndedAtMs ? TimeText(db, *run->EndedAtMs) : "-";
  const auto logs = ReadStoredLogs(db, runId);
  TDetailPage detail;
  if (logs) {
    run->ResultLog = logs->ResultLog;
    detail = ReadDetailPage(logs->CompressedDetailLog, page);
  }
  Html(res, RunPage(*run, started, ended, detail));
  ReturnMemory();
}

}  // namespace

void TDashboardServer::AddRunRoutes() {
  Routes_.push_back(
      {"GET", "/run/", true, ".json", TAccess::taViewersData, TWork::twDatabase, nullptr, RunJsonDownload});
  Routes_.push_back({"GET", "/run/", true, "", TAccess::taViewersPage, TWork::twDatabase, nullptr, ShowRun});
}

}  // namespace station
