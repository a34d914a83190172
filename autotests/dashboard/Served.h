// A dashboard served on a thread of the test's own, and what its tests
// share.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "TempDir.h"
#include "dashboard/DashboardServer.h"
#include "dashboard/Viewers.h"

namespace support {

// A viewers file in `dir` with one viewer, "lead", whose password is
// "right password".
inline std::string LeadsViewersFile(const support::TTempDir& dir) {
  std::string why;
  EXPECT_TRUE(station::StartSodium());
  EXPECT_TRUE(station::AddViewer(dir.File("viewers"), "lead", "right password", why)) << why;
  return dir.File("viewers");
}

// A dashboard on a free loopback port, serving on a thread of its own, its
// request log in a file of the test's.
class TServed {
 public:
  explicit TServed(station::TDashboardOptions options) : Log_(LogDir_.File("requests.log")), Server_(options, Log_) {
    if (!Server_.Bind()) throw std::runtime_error("cannot bind");
    Thread_ = std::thread([this] { Server_.Serve(); });
    Client_ = std::make_unique<httplib::Client>("127.0.0.1", Server_.Port());
    Client_->set_read_timeout(60, 0);  // a hang guard, never a measure
    // Bound, it takes connections; a plain one asks once it serves.
    for (int i = 0; i < 200 && options.TlsCert.empty() && !Client_->Get("/assets/dashboard.css"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TServed() {
    Server_.Stop();
    Thread_.join();
  }
  httplib::Client& Client() { return *Client_; }
  station::TDashboardServer& Server() { return Server_; }
  std::string LogText() const {
    std::ifstream in(LogDir_.File("requests.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  support::TTempDir LogDir_;
  station::http::TRequestLog Log_;
  station::TDashboardServer Server_;
  std::thread Thread_;
  std::unique_ptr<httplib::Client> Client_;
};

}  // namespace support
