/*
 * Answers each request through a table of routes filled at construction. Dispatch finds the route
 * and checks admission, then either answers on the spot or passes the request to OnWorkers, whose
 * two pools keep database pages and sign-ins from holding each other up. On both paths Finish adds
 * the common headers just before respond is called. The live feed stands beside this and only
 * tells open pages that something changed.
 */
#include "DashboardServer.h"

#include <stdexcept>

#include "RouteHelpers.h"

namespace station {

namespace {

// No script but the dashboard's own files, nothing inline, nothing from
// elsewhere.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
// A page that waited this long for a worker is answered "busy": its
// viewer has likely given up, and the queue must drain.
constexpr auto kLongestQueueWait = std::chrono::seconds(2);
constexpr size_t kMostWaitingPages = 256;
constexpr size_t kMostWaitingSignIns = 64;

void Busy(THttpResponse& res, const std::string& why) {
  Plain(res, 503, "The dashboard is busy: " + why + ". Try again shortly.");
  res.SetHeader("Retry-After", "2");
}

http::THttpLimits HttpLimits(const TDashboardOptions& options) {
  http::THttpLimits limits;
  limits.MostPerAddress = options.ConnectionsPerAddress;
  limits.OwnHeaders = {
      {"Content-Security-Policy", kPolicy}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  return limits;
}

}  // namespace

TDashboardServer::TDashboardServer(const TDashboardOptions& options, http::TRequestLog& log)
    : Options_(options),
      Log_(log),
      Connections_(options.Line, options.TimeZone, {options.DatabaseConnections, options.StatementLimit}) {
  if (!StartSodium()) throw std::runtime_error("libsodium could not start");
  std::string why;
  // Viewers_ stays null without --viewers, and Admitted reads that null as a dashboard where
  // nobody signs in. A file that fails to load must therefore throw, or the pages would open
  // without a sign-in.
  if (!Options_.ViewersFile.empty()) {
    Viewers_ = TViewers::Load(Options_.ViewersFile, why, Options_.ViewersLookEvery);
    if (!Viewers_) throw std::runtime_error(why);
  }
  if (!Options_.SessionKeyFile.empty() && !Sessions_.UseKeyFile(Options_.SessionKeyFile, why))
    throw std::runtime_error(why);
  // The table must be full before requests come and must not grow afterwards: queued tasks hold
  // references into Routes_, which a reallocation would leave dangling.
  AddLineRoutes();
  AddYieldRoutes();
  AddRunRoutes();
  AddSignInRoutes();
  Http_ = std::make_unique<http::THttpServer>(
      HttpLimits(Options_), http::TTlsFiles{Options_.TlsCert, Options_.TlsKey},
      [this](http::THttpRequest&& request, http::TRespond respond) {
        Dispatch(std::move(request), std::move(respond));
      },
      Log_);
  PageWorkers_ = std::make_unique<http::TWorkers>(Options_.DatabaseConnections, kMostWaitingPages, kLongestQueueWait);
  SignInWorkers_ = std::make_unique<http::TWorkers>(TViewers::kHashesAtOnce, kMostWaitingSignIns, kLongestQueueWait);
  Feed_ = std::make_unique<TLiveFeed>(Connections_, Options_.ListenAt, Log_);
  // A server-sent event, ended by its blank line. It says only that something changed, not what.
  Feed_->OnChange([this] { Http_->Broadcast("data: changed\n\n"); });
}

TDashboardServer::~TDashboardServer() { Stop(); }

bool TDashboardServer::Bind() { return Http_->Bind(Options_.Host, Options_.Port); }

void TDashboardServer::Serve() { Http_->Serve(); }

// The feed goes first because its callback broadcasts through Http_. The destructor calls this
// again after an explicit Stop, so each part has to bear being stopped twice.
void TDashboardServer::Stop() {
  Feed_->Stop();
  PageWorkers_->Stop();
  SignInWorkers_->Stop();
  Http_->Stop();
}

bool TDashboardServer::SignedIn(const std::string& cookieHeader) const {
  const std::string token = CookieValue(cookieHeader, kSessionCookie);
  if (token.empty()) return false;
  const auto session = Sessions_.Verify(token);
  // A viewer removed, or whose password changed, has no session left.
  return session && Viewers_->Stamp(session->Viewer) == session->Stamp;
}

// The first route that fits both path and method wins; HEAD is served by the GET route.
// otherMethod counts only when null is returned, since an earlier route with the same path may
// have set it before the right one was found.
const TDashboardServer::TRoute* TDashboardServer::Find(const http::THttpRequest& request, bool& otherMethod) const {
  otherMethod = false;
  const std::string& path = request.Path;
  for (const TRoute& route : Routes_) {
    // The path must be longer than both ends together, so at least one character lies between them
    // and the subtraction below cannot wrap. With prefix /a/ and suffix .x, /a/b.x (6 over 5) fits
    // and /a/.x (5) does not.
    const bool matches =
        route.Prefix ? path.size() > route.Path.size() + route.Suffix.size() && path.rfind(route.Path, 0) == 0 &&
                           path.compare(path.size() - route.Suffix.size(), route.Suffix.size(), route.Suffix) == 0
                     : path == route.Path;
    if (!matches) continue;
    const std::string method = request.Method == "HEAD" ? "GET" : request.Method;
    if (method == route.Method) return &route;
    otherMethod = true;
  }
  return nullptr;
}

// On false, response already holds the refusal and the caller only has to finish and send it.
bool TDashboardServer::Admitted(const http::THttpRequest& request, TAccess access,
                                http::THttpResponse& response) const {
  // Without viewers a dashboard listens on loopback only, and answers only
  // to loopback's names (and --public-name): a page elsewhere that rebinds
  // its own name to 127.0.0.1 is refused before anything is read.
  if (!Viewers_ && !HostIsServed(request.Header("host"), Options_.PublicNames)) {
    Plain(response, 403,
          "This dashboard answers to localhost only (--public-name adds the name a proxy uses), not to \"" +
              request.Header("host") + "\".");
    return false;
  }
  // Before any SQL: the server would refuse such text, and PostgreSQL's
  // text ends at a NUL, which would answer for another serial.
  bool readable = ReadableText(request.Path);
  for (const auto& [name, value] : request.Params) readable = readable && ReadableText(name) && ReadableText(value);
  if (!readable) {
    Plain(response, 400, "That request holds text that is not UTF-8, or a NUL.");
    return false;
  }
  if (access == TAccess::taAnyone || !Viewers_ || SignedIn(request.Header("cookie"))) return true;
  // 303 makes the browser fetch the sign-in form with GET, whatever the first method was. A script
  // gets a plain 401, as a redirect would hand it a page in place of data.
  if (access == TAccess::taViewersPage)
    response.Redirect("/signin", 303);
  else
    Plain(response, 401, "Sign in first, at /signin.");
  return false;
}

void TDashboardServer::Dispatch(http::THttpRequest&& request, http::TRespond respond) {
  http::THttpResponse response;
  bool otherMethod = false;
  const TRoute* route = Find(request, otherMethod);
  if (!route) {
    if (otherMethod) {
      Plain(response, 405, "That page is not asked for that way.");
    } else {
      Plain(response, 404, "There is no such page.");
    }
  } else if (Admitted(request, route->Access, response)) {
    // request and respond are moved away here, so this path must return; OnWorkers finishes and
    // answers by itself.
    if (route->Work != TWork::twHere) return OnWorkers(*route, std::move(request), std::move(respond));
    route->Here(request, response);
  }
  Finish(request, response);
  respond(std::move(response));
}

void TDashboardServer::OnWorkers(const TRoute& route, http::THttpRequest&& request, http::TRespond respond) {
  // Shared because both the task and, when Post refuses it, the code below need the request;
  // respond is copied into the task for the same reason.
  auto shared = std::make_shared<const http::THttpRequest>(std::move(request));
  const bool signIn = route.Work == TWork::twSignIn;
  const bool queued = (signIn ? SignInWorkers_ : PageWorkers_)->Post([this, &route, shared, respond](bool late) {
    http::THttpResponse response;
    try {
      if (late)
        Busy(response, "requests waited too long for it");
      else if (route.Work == TWork::twSignIn)
        route.Here(*shared, response);
      else
        FromDatabase(route, *shared, response);
    } catch (const std::exception& error) {
      // The reason goes to the log and the viewer gets only a general sentence. The response is
      // then emptied, since the route may have filled part of it.
      Log_.Note("serving " + shared->Method + " " + shared->Target + " from " + shared->RemoteAddress +
                " failed: " + error.what());
      response = {};
      Plain(response, 500, "The dashboard could not make this page.");
    }
    Finish(*shared, response);
    respond(std::move(response));
  });
  if (queued) return;
  http::THttpResponse response;
  Busy(response, signIn ? "too many sign-ins are waiting" : "too many pages are waiting for the line's database");
  Finish(*shared, response);
  respond(std::move(response));
}

// The lease lives only inside the try block, so it ends before the answer is finished and sent.
// Exceptions other than the two kinds caught here pass up to OnWorkers, which answers 500.
void TDashboardServer::FromDatabase(const TRoute& route, const http::THttpRequest& request,
                                    http::THttpResponse& response) {
  try {
    auto lease = Connections_.Acquire();
    route.FromDatabase(request, response, *lease);
  } catch (const TLineBusy& busy) {
    Busy(response, busy.what());
  } catch (const TDbError& error) {
    response = {};
    if (error.Fault == TDbFault::dfTimedOut)
      Plain(response, 503,
            std::string("The line's database took too long to answer: ") + error.what() +
                ". It may be busy, or a table locked; try again shortly.");
    else
      Plain(response, 503,
            std::string("The line's database cannot be reached: ") + error.what() +
                ". This page shows again once it can.");
  }
}

void TDashboardServer::Finish(const http::THttpRequest& request, http::THttpResponse& response) const {
  response.SetHeader("Content-Security-Policy", kPolicy);
  response.SetHeader("X-Content-Type-Options", "nosniff");
  // Addresses go to no other site; the dashboard's own forms still name
  // their origin, which a sign-in is checked against ("no-referrer" made
  // a browser send "null" for it).
  response.SetHeader("Referrer-Policy", "same-origin");
  response.SetHeader("X-Frame-Options", "DENY");
  // Sent only when this server itself has a certificate: 31536000 seconds is 365 days, during
  // which a browser insists on HTTPS for the host.
  if (!Options_.TlsCert.empty()) response.SetHeader("Strict-Transport-Security", "max-age=31536000");
  // Pages hold the line's data as of the request, so no cache may keep them; the built-in files
  // under /assets/ do not get this header.
  if (request.Path.rfind("/assets/", 0) != 0) response.SetHeader("Cache-Control", "no-store");
}

}  // namespace station
