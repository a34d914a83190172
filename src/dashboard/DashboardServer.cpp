#include "DashboardServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "Assets.h"
#include "Html.h"
#include "LineQueries.h"
#include "Pages.h"
#include "records/Export.h"
#include "records/RunRows.h"

namespace station {

namespace {

// No script but the dashboard's own files, nothing inline, nothing from
// elsewhere.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
constexpr size_t kThreads = 96;
// Each live page holds a thread while it is open.
constexpr int kMostLiveStreams = 64;
constexpr auto kSessionLifetime = std::chrono::hours(12);
constexpr const char* kCookie = "line_session";
constexpr size_t kLongestValue = 200;
constexpr int kSerialsShown = 50;

void Plain(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

void Html(httplib::Response& res, const std::string& page, int status = 200) {
  res.status = status;
  res.set_content(page, "text/html; charset=utf-8");
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// YYYY-MM-DD, a day that exists.
bool ValidDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
            day = std::stoi(text.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

// Valid UTF-8 without a NUL: what a page may take from a request.
bool ReadableText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t point = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // No overlong form, no surrogate, nothing past U+10FFFF.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// Whether a form came from the dashboard's own pages: a browser names the
// page's origin on a POST, and another site's page names its own. A request
// that names none (a script) is taken as it comes.
bool SameOrigin(const httplib::Request& req) {
  if (!req.has_header("Origin")) return true;
  const std::string origin = req.get_header_value("Origin");
  const std::string host = req.get_header_value("Host");
  return origin == "http://" + host || origin == "https://" + host;
}

// Whether the figures asked for count engineering runs too.
bool WithEngineering(const httplib::Request& req) { return req.get_param_value("engineering") == "1"; }

// A value the request gave, checked for length; false (and a 400) for one
// that is too long.
bool Value(const httplib::Request& req, httplib::Response& res, const char* name, std::string& value) {
  value = req.get_param_value(name);
  if (value.size() <= kLongestValue) return true;
  Plain(res, 400, std::string("The value of ") + name + " is longer than " + std::to_string(kLongestValue) +
                      " characters.");
  return false;
}

// Runs `body` on a connection; a database that cannot be reached gives a
// page that says so, and the next request tries it again.
template <typename TBody>
void WithDatabase(TLineConnections& connections, httplib::Response& res, TBody body) {
  try {
    auto lease = connections.Acquire();
    try {
      body(*lease);
    } catch (const TDbError&) {
      lease.Broken();
      throw;
    }
  } catch (const TDbError& error) {
    Plain(res, 503, std::string("The line's database cannot be reached: ") + error.what() +
                        ". This page shows again once it can.");
  }
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    const size_t end = header.find(';', at);
    const std::string pair = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

TDashboardServer::TDashboardServer(const TDashboardOptions& options)
    : Options_(options), Connections_(options.Line, options.TimeZone) {
  if (!StartSodium()) throw std::runtime_error("libsodium could not start");
  std::string why;
  if (!Options_.ViewersFile.empty()) {
    Viewers_ = TViewers::Load(Options_.ViewersFile, why);
    if (!Viewers_) throw std::runtime_error(why);
  }
  if (!Options_.SessionKeyFile.empty() && !Sessions_.UseKeyFile(Options_.SessionKeyFile, why))
    throw std::runtime_error(why);
  if (!Options_.TlsCert.empty()) {
    auto https = std::make_unique<httplib::SSLServer>(Options_.TlsCert.c_str(), Options_.TlsKey.c_str());
    if (!https->is_valid())
      throw std::runtime_error("the TLS certificate " + Options_.TlsCert + " or its key " + Options_.TlsKey +
                               " cannot be used");
    Http_ = std::move(https);
  } else {
    Http_ = std::make_unique<httplib::Server>();
  }
  Feed_ = std::make_unique<TLiveFeed>(Connections_);
  Route();
}

TDashboardServer::~TDashboardServer() { Stop(); }

bool TDashboardServer::Bind() {
  if (Options_.Port == 0) {
    Port_ = Http_->bind_to_any_port(Options_.Host);
    return Port_ > 0;
  }
  Port_ = Options_.Port;
  return Http_->bind_to_port(Options_.Host, Options_.Port);
}

void TDashboardServer::Serve() { Http_->listen_after_bind(); }

void TDashboardServer::Stop() {
  // The live pages' streams end first: each holds a thread of the server.
  Feed_->Stop();
  Http_->stop();
}

bool TDashboardServer::SignedIn(const std::string& cookieHeader) const {
  const std::string token = CookieValue(cookieHeader, kCookie);
  return !token.empty() && Sessions_.Verify(token).has_value();
}

void TDashboardServer::Route() {
  httplib::Server& http = *Http_;
  http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  http.set_payload_max_length(64 * 1024);
  http.set_read_timeout(10);

  // Without viewers a dashboard listens on loopback only, and answers only
  // to loopback's names (and --public-name): a page elsewhere that rebinds
  // its own name to 127.0.0.1 is refused before anything is read.
  if (!Viewers_)
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (HostIsServed(req.get_header_value("Host"), Options_.PublicNames))
        return httplib::Server::HandlerResponse::Unhandled;
      Plain(res, 403,
            "This dashboard answers to localhost only (--public-name adds the name a proxy uses), not to \"" +
                req.get_header_value("Host") + "\".");
      return httplib::Server::HandlerResponse::Handled;
    });
  http.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", kPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    // Addresses go to no other site; the dashboard's own forms still name
    // their origin, which a sign-in is checked against ("no-referrer" made
    // a browser send "null" for it).
    res.set_header("Referrer-Policy", "same-origin");
    res.set_header("X-Frame-Options", "DENY");
    if (req.path.rfind("/assets/", 0) != 0) res.set_header("Cache-Control", "no-store");
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404) Plain(res, 404, "There is no such page.");
    else if (res.status == 414) Plain(res, 414, "That address is too long.");
    else if (res.status == 413) Plain(res, 413, "That request is too large.");
    else if (res.status == 400) Plain(res, 400, "That request cannot be read.");
    else Plain(res, res.status, "That request cannot be served.");
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Plain(res, 500, "The dashboard could not make this page.");
  });

  // Who has not signed in sees the sign-in page, where viewers must.
  using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;
  auto guarded = [this](bool page, THandler handler) -> THandler {
    return [this, page, handler](const httplib::Request& req, httplib::Response& res) {
      // Before any SQL: the server would refuse such text, and PostgreSQL's
      // text ends at a NUL, which would answer for another serial.
      bool readable = ReadableText(req.path);
      for (const auto& [name, value] : req.params) readable = readable && ReadableText(name) && ReadableText(value);
      if (!readable) return Plain(res, 400, "That request holds text that is not UTF-8, or a NUL.");
      if (!Viewers_ || SignedIn(req.get_header_value("Cookie"))) return handler(req, res);
      if (page)
        res.set_redirect("/signin", 303);
      else
        Plain(res, 401, "Sign in first, at /signin.");
    };
  };

  http.Get("/", guarded(true, [this](const httplib::Request& req, httplib::Response& res) {
    const bool engineering = WithEngineering(req);
    WithDatabase(Connections_, res,
                 [&](TDatabase& db) { Html(res, LinePage(QueryLine(db, engineering), engineering)); });
  }));
  http.Get("/fragment/tiles", guarded(false, [this](const httplib::Request& req, httplib::Response& res) {
    const bool engineering = WithEngineering(req);
    WithDatabase(Connections_, res, [&](TDatabase& db) { Html(res, Tiles(QueryLine(db, engineering))); });
  }));

  http.Get("/events", guarded(false, [this](const httplib::Request&, httplib::Response& res) {
    if (++LiveStreams_ > kMostLiveStreams) {
      --LiveStreams_;
      return Plain(res, 503, "Too many live pages are open; reload this one to see what changed.");
    }
    auto seen = std::make_shared<uint64_t>(Feed_->Changes());
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](size_t, httplib::DataSink& sink) {
          const uint64_t now = Feed_->WaitForChange(*seen, std::chrono::seconds(15));
          if (Feed_->Stopped()) return false;
          const std::string message = now != *seen ? "data: changed\n\n" : ": still here\n\n";
          *seen = now;
          return sink.write(message.data(), message.size());
        },
        [this](bool) { --LiveStreams_; });
  }));

  // The yield's period and filters, from the request; false with a 400.
  auto yieldFilter = [](const httplib::Request& req, httplib::Response& res, TDatabase& db, TYieldFilter& f) {
    if (!Value(req, res, "from", f.FromDate) || !Value(req, res, "to", f.ToDate) ||
        !Value(req, res, "station", f.Station) || !Value(req, res, "plan", f.Plan))
      return false;
    if (f.ToDate.empty()) f.ToDate = DateText(db, 0);
    if (f.FromDate.empty()) f.FromDate = DateText(db, 29);
    if (!ValidDate(f.FromDate) || !ValidDate(f.ToDate)) {
      Plain(res, 400, "Dates are written YYYY-MM-DD, and must be days that exist.");
      return false;
    }
    if (f.FromDate > f.ToDate) {
      Plain(res, 400, "The period's first day, " + f.FromDate + ", comes after its last, " + f.ToDate + ".");
      return false;
    }
    const std::string by = req.get_param_value("by"), final = req.get_param_value("final");
    if (by == "week") f.By = TYieldGrouping::ygWeek;
    else if (by == "month") f.By = TYieldGrouping::ygMonth;
    else if (!by.empty() && by != "day") {
      Plain(res, 400, "by is day, week or month.");
      return false;
    }
    if (final == "latest") f.Final = TFinalReading::frLatest;
    else if (!final.empty() && final != "period-end") {
      Plain(res, 400, "final is period-end or latest.");
      return false;
    }
    f.WithEngineering = WithEngineering(req);
    return true;
  };
  http.Get("/yield", guarded(true, [this, yieldFilter](const httplib::Request& req, httplib::Response& res) {
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      TYieldFilter f;
      if (yieldFilter(req, res, db, f)) Html(res, YieldPage(QueryYield(db, f), f));
    });
  }));
  http.Get("/yield.json", guarded(false, [this, yieldFilter](const httplib::Request& req, httplib::Response& res) {
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      TYieldFilter f;
      if (yieldFilter(req, res, db, f)) res.set_content(YieldJson(QueryYield(db, f), f), "application/json");
    });
  }));
  http.Get("/yield.csv", guarded(false, [this, yieldFilter](const httplib::Request& req, httplib::Response& res) {
    // "day" is what the links said before weeks and months.
    const std::string asked = req.get_param_value("table"), table = asked == "day" ? "period" : asked;
    if (table != "period" && table != "station" && table != "plan" && table != "pareto")
      return Plain(res, 400, "table is period, station, plan or pareto.");
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      TYieldFilter f;
      if (!yieldFilter(req, res, db, f)) return;
      res.set_header("Content-Disposition",
                     "attachment; filename=\"yield-" + table + "-" + f.FromDate + "-" + f.ToDate + ".csv\"");
      // The failures need no yield: a long period's Pareto reads them alone.
      TYieldView view;
      if (table == "pareto")
        view.Pareto = QueryPareto(db, f);
      else
        view = QueryYield(db, f);
      res.set_content(YieldCsv(view, f, table), "text/csv; charset=utf-8");
    });
  }));

  // A board by its serial as a parameter, which every serial can be (a line
  // break, ".", "..", "/"); and in the path, as links made before said it.
  auto board = [this](const std::string& serial, httplib::Response& res) {
    if (serial.size() > kLongestValue) return Plain(res, 404, "No board has so long a serial.");
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      const auto runs = QueryBoard(db, serial);
      if (runs.empty()) return Plain(res, 404, "The line has no run of the board " + serial + ".");
      Html(res, BoardPage(serial, runs));
    });
  };
  http.Get("/board", guarded(true, [board](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("serial")) return Plain(res, 400, "Which board? /board?serial=SERIAL.");
    board(req.get_param_value("serial"), res);
  }));
  http.Get(R"(/board/(.+))", guarded(true, [board](const httplib::Request& req, httplib::Response& res) {
    board(req.matches[1], res);
  }));

  http.Get(R"(/run/([A-Za-z0-9-]{1,64})\.json)", guarded(false, [this](const httplib::Request& req,
                                                                       httplib::Response& res) {
    const std::string runId = req.matches[1];
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      const auto run = LoadRun(db, runId);
      if (!run) return Plain(res, 404, "The line has no run " + runId + ".");
      res.set_header("Content-Disposition", "attachment; filename=\"run-" + runId + ".json\"");
      res.set_content(RunJson(*run, 0), "application/json");
    });
  }));
  http.Get(R"(/run/([A-Za-z0-9-]{1,64}))", guarded(true, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string runId = req.matches[1];
    int page = 1;
    if (req.has_param("detail")) {
      const std::string text = req.get_param_value("detail");
      if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return Plain(res, 400, "detail is a page number.");
      page = std::stoi(text);
    }
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      const auto run = LoadRun(db, runId);
      if (!run) return Plain(res, 404, "The line has no run " + runId + ".");
      const std::string started = TimeText(db, run->StartedAtMs);
      const std::string ended = run->EndedAtMs ? TimeText(db, *run->EndedAtMs) : "-";
      Html(res, RunPage(*run, started, ended, page));
    });
  }));

  http.Get("/search", guarded(true, [this](const httplib::Request& req, httplib::Response& res) {
    std::string prefix;
    if (!Value(req, res, "serial", prefix)) return;
    if (prefix.empty()) return Plain(res, 400, "Give the serial, or its start, as serial=.");
    WithDatabase(Connections_, res, [&](TDatabase& db) {
      const auto serials = SerialsStartingWith(db, prefix, kSerialsShown + 1);
      if (serials.size() == 1 && serials[0] == prefix) return res.set_redirect("/board?serial=" + UrlPart(prefix), 303);
      const bool more = serials.size() > static_cast<size_t>(kSerialsShown);
      Html(res, SearchPage(prefix, std::vector<std::string>(serials.begin(), serials.begin() + (more ? kSerialsShown : static_cast<long>(serials.size()))), more));
    });
  }));

  http.Get(R"(/assets/([A-Za-z0-9._-]{1,64}))", [](const httplib::Request& req, httplib::Response& res) {
    const TAsset* asset = FindAsset(req.matches[1]);
    if (!asset) return Plain(res, 404, "There is no such file.");
    res.set_header("Cache-Control", "max-age=3600");
    res.set_content(reinterpret_cast<const char*>(asset->Data), asset->Size, asset->ContentType);
  });

  http.Get("/signin", [](const httplib::Request&, httplib::Response& res) { Html(res, SignInPage({})); });
  http.Post("/signin", [this](const httplib::Request& req, httplib::Response& res) {
    if (!SameOrigin(req)) return Plain(res, 403, "A sign-in comes from the dashboard's own page.");
    if (!Viewers_) return res.set_redirect("/", 303);
    const std::string name = req.get_param_value("name");
    const std::string password = req.get_param_value("password");
    std::string why;
    if (name.size() > 64 || password.size() > 256 || !Viewers_->Check(name, password, req.remote_addr, why))
      return Html(res, SignInPage(why.empty() ? "that name and password do not match" : why), 401);
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + Sessions_.Issue(name, kSessionLifetime) +
                                     "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                     std::to_string(std::chrono::seconds(kSessionLifetime).count()) +
                                     (Options_.TlsCert.empty() ? "" : "; Secure"));
    res.set_redirect("/", 303);
  });
  http.Post("/signout", [](const httplib::Request& req, httplib::Response& res) {
    if (!SameOrigin(req)) return Plain(res, 403, "A sign-out comes from the dashboard's own page.");
    res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    res.set_redirect("/signin", 303);
  });
}

}  // namespace station
