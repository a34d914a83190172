// The line's page and its live stream, the boards, the search, the files.
#include "Assets.h"
#include "DashboardServer.h"
#include "Html.h"
#include "LineQueries.h"
#include "Pages.h"
#include "RouteHelpers.h"

namespace station {

namespace {

constexpr int kSerialsShown = 50;

void Board(const std::string& serial, THttpResponse& res, TDatabase& db) {
  if (serial.size() > kLongestValue) return Plain(res, 404, "No board has so long a serial.");
  const auto runs = QueryBoard(db, serial);
  if (runs.empty()) return Plain(res, 404, "The line has no run of the board " + serial + ".");
  Html(res, BoardPage(serial, runs));
}

void Search(const THttpRequest& req, THttpResponse& res, TDatabase& db) {
  std::string prefix;
  if (!Value(req, res, "serial", prefix)) return;
  if (prefix.empty()) return Plain(res, 400, "Give the serial, or its start, as serial=.");
  auto serials = SerialsStartingWith(db, prefix, kSerialsShown + 1);
  if (serials.size() == 1 && serials[0] == prefix) return res.Redirect("/board?serial=" + UrlPart(prefix));
  const bool more = serials.size() > static_cast<size_t>(kSerialsShown);
  if (more) serials.resize(kSerialsShown);
  Html(res, SearchPage(prefix, serials, more));
}

void Asset(const THttpRequest& req, THttpResponse& res) {
  const std::string name = req.Path.substr(std::string("/assets/").size());
  const TAsset* asset = name.size() <= 64 && name.find('/') == std::string::npos ? FindAsset(name) : nullptr;
  if (!asset) return Plain(res, 404, "There is no such file.");
  // Served whole, whatever range is asked for: the files are small.
  res.SetHeader("Cache-Control", "max-age=3600");
  res.ContentType = asset->ContentType;
  res.Body.assign(reinterpret_cast<const char*>(asset->Data), asset->Size);
}

}  // namespace

void TDashboardServer::AddLineRoutes() {
  Routes_.push_back({"GET", "/", false, "", TAccess::taViewersPage, TWork::twDatabase, nullptr,
                     [](const THttpRequest& req, THttpResponse& res, TDatabase& db) {
                       const bool engineering = WithEngineering(req);
                       Html(res, LinePage(QueryLine(db, engineering), engineering));
                     }});
  Routes_.push_back({"GET", "/fragment/tiles", false, "", TAccess::taViewersData, TWork::twDatabase, nullptr,
                     [](const THttpRequest& req, THttpResponse& res, TDatabase& db) {
                       Html(res, Tiles(QueryLine(db, WithEngineering(req))));
                     }});
  // A live page's stream: told "changed" when the line changes, and a
  // comment now and then so that proxies keep it open.
  Routes_.push_back({"GET", "/events", false, "", TAccess::taViewersData, TWork::twHere,
                     [](const THttpRequest&, THttpResponse& res) {
                       res.ContentType = "text/event-stream";
                       res.Live = true;
                       res.Body = ": live\n\n";
                     },
                     nullptr});
  // A board by its serial as a parameter, which every serial can be (a line
  // break, ".", "..", "/"); and in the path, as links made before said it.
  Routes_.push_back({"GET", "/board", false, "", TAccess::taViewersPage, TWork::twDatabase, nullptr,
                     [](const THttpRequest& req, THttpResponse& res, TDatabase& db) {
                       if (!req.HasParam("serial")) return Plain(res, 400, "Which board? /board?serial=SERIAL.");
                       Board(req.Param("serial"), res, db);
                     }});
  Routes_.push_back({"GET", "/board/", true, "", TAccess::taViewersPage, TWork::twDatabase, nullptr,
                     [](const THttpRequest& req, THttpResponse& res, TDatabase& db) {
                       Board(req.Path.substr(std::string("/board/").size()), res, db);
                     }});
  Routes_.push_back({"GET", "/search", false, "", TAccess::taViewersPage, TWork::twDatabase, nullptr, Search});
  Routes_.push_back({"GET", "/assets/", true, "", TAccess::taAnyone, TWork::twHere, Asset, nullptr});
}

}  // namespace station
