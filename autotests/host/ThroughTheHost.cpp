// Linked into a test program, sends every device call its tests make through
// the device host in this process: the client, the protocol both ways, the
// host's threads, then the bench. The tests still set up the bench with its
// control API.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "HostLoopback.h"
#include "ThroughTheHost.h"

namespace {

class TThroughTheHost : public testing::Environment {
 public:
  void SetUp() override { Loopback_ = std::make_unique<support::THostLoopback>(); }
  void TearDown() override {
    const auto refusals = Loopback_->Refusals();
    Loopback_.reset();
    // A station speaks the protocol right: the host refused nothing it asked.
    for (const auto& line : refusals) ADD_FAILURE() << "the device host " << line;
  }

 private:
  std::unique_ptr<support::THostLoopback> Loopback_;
};

const auto* const kEnvironment = [] {
  setenv(support::kThroughTheHostVariable, "1", 1);
  return testing::AddGlobalTestEnvironment(new TThroughTheHost);
}();

}  // namespace
