// The dashboard's web server: its routes, what every response carries, who
// may see what. The HTTP is cpp-httplib's; every page is made from the
// line's database at the moment it is asked for, so several dashboards may
// stand behind one proxy.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "DashboardOptions.h"
#include "LineConnections.h"
#include "LiveFeed.h"
#include "Viewers.h"

namespace httplib {
class Server;
}

namespace station {

class TDashboardServer {
 public:
  // Throws std::runtime_error with a reason when it cannot be set up (a
  // viewers or key file, the TLS files).
  explicit TDashboardServer(const TDashboardOptions& options);
  ~TDashboardServer();
  TDashboardServer(const TDashboardServer&) = delete;
  TDashboardServer& operator=(const TDashboardServer&) = delete;

  // Binds the address; false when it cannot. Port 0 takes a free one.
  bool Bind();
  int Port() const { return Port_; }
  // Serves until Stop.
  void Serve();
  void Stop();

 private:
  void Route();
  bool SignedIn(const std::string& cookieHeader) const;

  const TDashboardOptions Options_;
  TLineConnections Connections_;
  std::unique_ptr<TViewers> Viewers_;
  TSessions Sessions_;
  std::unique_ptr<TLiveFeed> Feed_;
  std::unique_ptr<httplib::Server> Http_;
  std::atomic<int> LiveStreams_{0};
  int Port_ = 0;
};

}  // namespace station
