// The dashboard's web server: its routes, what every response carries, who
// may see what, and where each request's work runs. Every page is made
// from the line's database at the moment it is asked for, so several
// dashboards may stand behind one proxy.
//
// Threads: the HTTP server's own thread runs every connection and answers
// what needs nothing slow (the files, the sign-in form, a live page's
// stream); a few page workers, one per database connection, make the pages;
// two sign-in workers work out password hashes; the live feed's thread
// listens to the line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DashboardOptions.h"
#include "LineConnections.h"
#include "LiveFeed.h"
#include "Viewers.h"
#include "http/HttpServer.h"
#include "http/Workers.h"

namespace station {

class TDashboardServer {
 public:
  // Throws std::runtime_error with a reason when it cannot be set up (a
  // viewers or key file, the TLS files). `log` outlives the server.
  TDashboardServer(const TDashboardOptions& options, http::TRequestLog& log);
  ~TDashboardServer();
  TDashboardServer(const TDashboardServer&) = delete;
  TDashboardServer& operator=(const TDashboardServer&) = delete;

  // Binds the address; false when it cannot. Port 0 takes a free one.
  bool Bind();
  int Port() const { return Http_->Port(); }
  // Serves until Stop, which any thread may call.
  void Serve();
  void Stop();

  // The connections to the line's database it holds, for its tests.
  size_t DatabaseConnections() const { return Connections_.InUse(); }

 private:
  // Who may have an answer: anyone, or only viewers who signed in (where
  // there are viewers), the others sent to sign in (a page) or refused (what
  // a script fetches).
  enum class TAccess { taAnyone, taViewersPage, taViewersData };
  // Where the answer is made: on the server's thread (quick, no waiting),
  // by a page worker with a database connection, or by a sign-in worker.
  enum class TWork { twHere, twDatabase, twSignIn };
  using THere = std::function<void(const http::THttpRequest&, http::THttpResponse&)>;
  using TFromDatabase = std::function<void(const http::THttpRequest&, http::THttpResponse&, TDatabase&)>;
  struct TRoute {
    std::string Method;
    std::string Path;  // the whole path, or with Prefix its start
    bool Prefix = false;
    std::string Suffix;  // with Prefix, how the path must end
    TAccess Access = TAccess::taViewersPage;
    TWork Work = TWork::twHere;
    THere Here;                  // twHere and twSignIn
    TFromDatabase FromDatabase;  // twDatabase
  };

  void AddLineRoutes();
  void AddYieldRoutes();
  void AddRunRoutes();
  void AddSignInRoutes();
  void Dispatch(http::THttpRequest&& request, http::TRespond respond);
  const TRoute* Find(const http::THttpRequest& request, bool& otherMethod) const;
  bool Admitted(const http::THttpRequest& request, TAccess access, http::THttpResponse& response) const;
  void OnWorkers(const TRoute& route, http::THttpRequest&& request, http::TRespond respond);
  void FromDatabase(const TRoute& route, const http::THttpRequest& request, http::THttpResponse& response);
  // The headers every answer carries.
  void Finish(const http::THttpRequest& request, http::THttpResponse& response) const;
  bool SignedIn(const std::string& cookieHeader) const;

  const TDashboardOptions Options_;
  http::TRequestLog& Log_;
  TLineConnections Connections_;
  std::unique_ptr<TViewers> Viewers_;
  TSessions Sessions_;
  std::vector<TRoute> Routes_;
  std::unique_ptr<http::THttpServer> Http_;
  // After the server: their tasks answer through it, so they stop first.
  std::unique_ptr<http::TWorkers> PageWorkers_, SignInWorkers_;
  std::unique_ptr<TLiveFeed> Feed_;
};

}  // namespace station
