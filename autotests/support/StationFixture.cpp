#include "StationFixture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/WorkerThread.h"

namespace support {

std::vector<std::string> LinesOf(const station::TLogLines& store) {
  std::vector<std::string> lines;
  for (int i = 0; i < store.Count(); ++i) lines.push_back(store.Line(i));
  return lines;
}

TStationRig::TStationRig() { Start(Clock); }

TStationRig::TStationRig(station::TClock& clock) { Start(clock); }

void TStationRig::Start(station::TClock& clock) {
  Station = std::make_unique<station::TStation>(View, clock);
  View.Pump = [this] { Flush(); };
  Station->FormCreate();
}

void TStationRig::Run(bool single, const std::function<void()>& fault) {
  Station->CheckTimeTimer();
  if (fault) fault();
  Station->TestButtonClick(single);
  Flush();
}

void TStationRig::SetUpFullRun() {
  View.DioConfig = View.SlowDio = View.FifoSize = true;
  View.RunList = {"Test 0", "Test 1", "Test 2", "Test 3"};
}

namespace {

// No test leaves a stream worker behind: one abandoned after a lock-up and
// released by the closing of the devices makes its last library calls a
// moment later, and must not make them on the next test's bench.
class TNoWorkerLeftBehind final : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { WaitForWorkersToEnd(); }
};

const bool kListening = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TNoWorkerLeftBehind);
  return true;
}();

}  // namespace

bool WaitForWorkersToEnd() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (station::TWorkerThread::LiveBodies() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TStationRig::Flush() {
  Station->FlushLogQueue();
  Station->FlushDetailQueue();
}

}  // namespace support
