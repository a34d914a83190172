// No device call can hang the station through its host: each call frozen in
// a host process's driver, at its first use, ends the host once the call's
// limit passes; the run then fails saying which call, on which board, and
// the next run passes with no restart. A frame that is only slow passes. A
// host that answers wrongly is ended, on a lane as on the shared channel.
//
// The limits are set to a second here, so nothing waits out the real ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include "DeviceRoute.h"
#include "HostLoopback.h"
#include "SimBench.h"
#include "StationFixture.h"
#include "client/HostClient.h"
#include "client/HostProcess.h"
#include "platform/Clock.h"
#include "server/DeviceHost.h"

namespace {

using namespace std::chrono_literals;
using host::TMessage;
using host::TOp;
using TWhy = station::TDeviceDown::TWhy;

constexpr auto kLimit = 1000ms;

host::THostClientOptions ShortLimits() {
  host::THostClientOptions options;
  options.FirstBackOff = 10ms;
  options.Limits.UsbCall = kLimit;
  options.Limits.StreamRules = kLimit;
  options.Limits.FrameMargin = 0ms;
  options.Limits.SlowestWordsPerSecond = 1e12;  // every frame's limit: kLimit
  return options;
}

// Ticks detection until a new host shows both boards.
void DetectUntilBothBoards(support::TStationRig& rig, const host::THostClient& client, int startsBefore) {
  for (int tick = 0; tick < 500 && !(client.Starts() > startsBefore && client.Down().Why == TWhy::dwUp &&
                                     rig.Station->Detection.LastDetectState == 3);
       ++tick) {
    std::this_thread::sleep_for(10ms);
    rig.Station->CheckTimeTimer();
  }
}

struct TFrozenCase {
  const char* Name;
  const char* Call;  // the library's name
  int32_t Index;     // its board; -1 for detection's calls on no board
  int Occurrence;    // of the call on that board in the host's life: the first in a run
  bool InDetection;  // a call of detection's, not of a run's
  const char* Line;  // the line that says so
};
void PrintTo(const TFrozenCase& c, std::ostream* os) { *os << c.Name; }

class FrozenCallTest : public testing::TestWithParam<TFrozenCase> {};

// A whole run (every box, tests 0 to 3) through a host process whose driver
// freezes in the call.
TEST_P(FrozenCallTest, EndsTheHostAtItsLimitAndTheRunSaysWhich) {
  const TFrozenCase& c = GetParam();
  std::atomic<int> started{0};
  host::THostClient client(
      [&](std::string& why) {
        std::vector<std::string> arguments;
        if (started++ == 0)
          arguments = {"--freeze-call", c.Call, std::to_string(c.Index), std::to_string(c.Occurrence)};
        return host::StartHostProcess(STATION_TEST_DEVICE_HOST_PROGRAM, arguments, why);
      },
      ShortLimits());
  support::RouteBenchThrough(&client);
  {
    station::TSteadyClock clock;
    support::TStationRig rig(clock);
    rig.SetUpFullRun();
    const auto began = std::chrono::steady_clock::now();
    // Frozen in detection, the pass ends; in the run, the run ends.
    if (c.InDetection)
      rig.Station->CheckTimeTimer();
    else
      rig.Run(false);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(support::WaitForWorkersToEnd());
    const auto lines = rig.ResultLines();
    // A hang guard, not a measure: the run ends at the limit and a moment.
    EXPECT_LT(took, kLimit + 10s);
    RecordProperty("ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(client.Ends(), 1u);
    EXPECT_EQ(station::DeviceDownText(client.Down(), 0), std::string(c.Line));
    if (!c.InDetection) {
      EXPECT_EQ(lines[0], "Overall: FAIL");
      const std::string said = "T" + std::string(c.Line).substr(1) + ".";
      EXPECT_EQ(lines.back(), said);
      // On the record too, as the run's first failure: its 1617s read like
      // boards that left.
      EXPECT_EQ(rig.Station->Record.Record().FirstFailureLine, said);
    }

    // No restart: detection starts a new host, and the next run passes.
    DetectUntilBothBoards(rig, client, client.Starts());
    rig.Run(false);
    EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
    EXPECT_EQ(rig.ResultLines()[rig.ResultLines().size() - 2], "FIFO sizes match.");
    EXPECT_TRUE(support::WaitForWorkersToEnd());
  }
  support::RouteBenchThrough(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FrozenCallTest,
    testing::Values(
        // Detection's: the pass ends at the limit and finds no boards.
        TFrozenCase{"CloseDeviceInDetection", "TORVEL_CloseDevice", 1, 1, true,
                    "the device host did not answer TORVEL_CloseDevice on the board under test within 1 s and was "
                    "ended"},
        TFrozenCase{"GetDevices", "GetDevices", -1, 1, true,
                    "the device host did not answer GetDevices within 1 s and was ended"},
        TFrozenCase{"GetDeviceByEEPROMData", "GetDeviceByEEPROMData", -1, 1, true,
                    "the device host did not answer GetDeviceByEEPROMData within 1 s and was ended"},
        TFrozenCase{"QueryDeviceInfoInDetection", "QueryDeviceInfo", 1, 1, true,
                    "the device host did not answer QueryDeviceInfo on the board under test within 1 s and was "
                    "ended"},
        // The run's: each at its first use.
        TFrozenCase{"ConfigureEx", "DIO_ConfigureEx", 0, 1, false,
                    "the device host did not answer DIO_ConfigureEx on the REFERENCE board within 1 s and was ended"},
        TFrozenCase{"StreamOpen", "DIO_StreamOpen", 0, 1, false,
                    "the device host did not answer DIO_StreamOpen on the REFERENCE board within 1 s and was ended"},
        TFrozenCase{"StreamClose", "DIO_StreamClose", 1, 1, false,
                    "the device host did not answer DIO_StreamClose on the board under test within 1 s and was "
                    "ended"},
        TFrozenCase{"WriteAll", "DIO_WriteAll", 1, 1, false,
                    "the device host did not answer DIO_WriteAll on the board under test within 1 s and was ended"},
        TFrozenCase{"ReadAll", "DIO_ReadAll", 1, 1, false,
                    "the device host did not answer DIO_ReadAll on the board under test within 1 s and was ended"},
        TFrozenCase{"StreamSetClocks", "DIO_StreamSetClocks", 1, 1, false,
                    "the device host did not answer DIO_StreamSetClocks on the board under test within 1 s and was "
                    "ended"},
        TFrozenCase{"StreamFrame", "DIO_StreamFrame", 0, 1, false,
                    "the device host did not answer DIO_StreamFrame on the REFERENCE board within 1 s and was ended"},
        // The FIFO report's: the second on the board, after detection's.
        TFrozenCase{"QueryDeviceInfoInTheFifoReport", "QueryDeviceInfo", 1, 2, false,
                    "the device host did not answer QueryDeviceInfo on the board under test within 1 s and was "
                    "ended"}),
    [](const auto& info) { return info.param.Name; });

// The FIFO buttons' call, between runs: the click returns at the limit.
TEST(FrozenCallTest, ClearFifoButtonReturnsAtTheLimit) {
  host::THostClient client(
      [](std::string& why) {
        return host::StartHostProcess(STATION_TEST_DEVICE_HOST_PROGRAM, {"--freeze-call", "TORVEL_ClearFIFO", "1", "1"},
                                      why);
      },
      ShortLimits());
  support::RouteBenchThrough(&client);
  {
    station::TSteadyClock clock;
    support::TStationRig rig(clock);
    rig.Station->CheckTimeTimer();
    rig.Station->ClearFifoClick(station::TFifoButton::fbClearUutFifo);
    EXPECT_EQ(station::DeviceDownText(client.Down(), 0),
              "the device host did not answer TORVEL_ClearFIFO on the board under test within 1 s and was ended");
  }
  support::RouteBenchThrough(nullptr);
}

// Frames that are slow at the slowest clock, within their limit, pass as
// before, and no host is ended.
TEST(SlowFrameTest, WithinItsLimitPassesAndEndsNoHost) {
  host::THostClient client(
      [](std::string& why) {
        return host::StartHostProcess(STATION_TEST_DEVICE_HOST_PROGRAM, {"--slow-frames", "1", "300"}, why);
      },
      ShortLimits());
  support::RouteBenchThrough(&client);
  {
    station::TSteadyClock clock;
    support::TStationRig rig(clock);
    rig.View.RunList = {"Test 0", "Test 2"};  // the board under test sends, then receives
    rig.Run(false);
    EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
    EXPECT_EQ(rig.Station->Record.Record().ClockMhz, 1) << "the slowest clock";
    EXPECT_EQ(client.Ends(), 0u);
    EXPECT_EQ(client.Down().Why, TWhy::dwUp);
  }
  support::RouteBenchThrough(nullptr);
}

// --- A host that answers wrongly ---------------------------------------------------

// How a host lies, once, in its reply to a DIO_ReadAll.
struct TLieCase {
  const char* Name;
  bool Lanes;  // the host has lanes; otherwise every call is on the shared channel
  std::function<void(TMessage&)> Lie;
  std::string Says;  // how the client tells it
};
void PrintTo(const TLieCase& c, std::ostream* os) { *os << c.Name; }

// A host in this process that answers as the bench does, but lies once. It
// serves each of its channels one request at a time: the lie comes before
// any call that blocks.
class TLyingHost {
 public:
  explicit TLyingHost(const TLieCase& lie) : Lie_(lie) {}
  ~TLyingHost() {
    for (std::thread& server : Servers_) server.join();
  }

  std::optional<host::THostLink> Start() {
    std::vector<std::shared_ptr<host::TChannel>> ends;
    const int channels = Lie_.Lanes ? 1 + host::kLanes : 1;
    for (int i = 0; i < channels; ++i) {
      const auto [station, served] = host::MakeSocketPair();
      ends.push_back(std::make_shared<host::TChannel>(station));
      ends.push_back(std::make_shared<host::TChannel>(served));
    }
    host::THostLink link;
    link.Channel = ends[0];
    for (int i = 1; i < channels; ++i) link.Lanes.push_back(ends[2 * i]);
    for (int i = 0; i < channels; ++i) Servers_.emplace_back([this, end = ends[2 * i + 1], i] { Serve(*end, i == 0); });
    link.End = [ends] {
      for (const auto& end : ends) end->Shutdown();
    };
    link.HowItEnded = [] { return std::string("ended in this process"); };
    return link;
  }

 private:
  void Serve(host::TChannel& channel, bool greets) {
    auto [spare, unused] = host::MakeSocketPair();
    close(unused);
    host::TDeviceHost answerer(std::make_shared<host::TChannel>(spare), sim::BenchDevices(), [](const std::string&) {});
    std::string why;
    if (greets) {
      const auto hello = channel.Read(why);
      if (!hello) return;
      TMessage reply = host::MakeHello(host::kProtocolVersion);
      reply.Id = hello->Id;
      channel.Write(reply);
    }
    while (const auto request = channel.Read(why)) {
      TMessage reply = answerer.Answer(*request);
      if (request->Op == TOp::opReadAll && !Lied_.exchange(true)) Lie_.Lie(reply);
      if (!channel.Write(reply)) return;
    }
  }

  const TLieCase Lie_;
  std::atomic<bool> Lied_{false};
  std::vector<std::thread> Servers_;  // joined once the client has ended the host
};

class LyingHostTest : public testing::TestWithParam<TLieCase> {
 protected:
  void SetUp() override { sim::ResetToDefault(); }
  void TearDown() override { sim::ResetToDefault(); }
};

TEST_P(LyingHostTest, IsEndedAndPassesNoRun) {
  const TLieCase& c = GetParam();
  TLyingHost liar(c);
  {
    host::THostClient client([&](std::string&) { return liar.Start(); }, ShortLimits());
    support::RouteBenchThrough(&client);
    {
      station::TSteadyClock clock;
      support::TStationRig rig(clock);
      rig.SetUpFullRun();
      rig.Run(false);
      EXPECT_TRUE(support::WaitForWorkersToEnd());
      EXPECT_EQ(rig.ResultLines()[0], "Overall: FAIL");
      EXPECT_EQ(client.Ends(), 1u);
      const station::TDeviceDown down = client.Down();
      EXPECT_EQ(down.Why, TWhy::dwBrokeProtocol);
      EXPECT_THAT(down.Detail, testing::HasSubstr(c.Says));
      EXPECT_THAT(rig.ResultLines().back(), testing::StartsWith("The device host broke the protocol ("));
    }
    support::RouteBenchThrough(nullptr);
  }
}

const auto kShort = [](TMessage& reply) { reply.Payload.pop_back(); };
const auto kLong = [](TMessage& reply) { reply.Payload.push_back(0); };
const auto kUnknownId = [](TMessage& reply) { reply.Id += 1000; };
const auto kAnotherCall = [](TMessage& reply) { reply.Op = TOp::opWriteAll; };

INSTANTIATE_TEST_SUITE_P(
    Lies, LyingHostTest,
    testing::Values(
        TLieCase{"ShortOnALane", true, kShort, "a reply to DIO_ReadAll of 7 bytes, not its answer"},
        TLieCase{"LongOnALane", true, kLong, "a reply to DIO_ReadAll of 9 bytes, not its answer"},
        TLieCase{"UnknownIdOnALane", true, kUnknownId, "to DIO_ReadAll (request"},
        TLieCase{"AnotherCallOnALane", true, kAnotherCall, "a reply of DIO_WriteAll"},
        TLieCase{"ShortOnTheSharedChannel", false, kShort, "a reply to DIO_ReadAll of 7 bytes, not its answer"},
        TLieCase{"LongOnTheSharedChannel", false, kLong, "a reply to DIO_ReadAll of 9 bytes, not its answer"},
        TLieCase{"UnknownIdOnTheSharedChannel", false, kUnknownId, "a reply to no call in flight"},
        TLieCase{"AnotherCallOnTheSharedChannel", false, kAnotherCall, "a reply of DIO_WriteAll to DIO_ReadAll"}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
