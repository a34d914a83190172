// The device host and its client: what the host refuses to trust, a host of
// another protocol version, a host that dies with calls in flight, a call
// frozen in the driver after its board was closed, and the host as a real
// process, killed at random moments during whole runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "server/DeviceHost.h"
#include "DeviceRoute.h"
#include "client/HostClient.h"
#include "client/HostProcess.h"
#include "HostLoopback.h"
#include "SimBench.h"
#include "StationFixture.h"
#include "platform/ThreadState.h"

namespace {

using namespace std::chrono_literals;
using host::TMessage;
using host::TOp;

constexpr uint32_t kGone = 1617;

// What the window says of the client's host, the reference board at 0.
std::string DownText(const host::THostClient& client) { return station::DeviceDownText(client.Down(), 0); }

// --- What the host refuses --------------------------------------------------

// A library that records the calls that reach it; its frame call reports
// moving more bytes than it was asked for, as a faulty driver might.
struct TRecordingLibrary {
  static inline int Calls = 0;
  static torvel::TDeviceTable Table() {
    torvel::TDeviceTable t = sim::BenchDevices();
    t.ReadAll = [](int32_t, uint32_t* data) {
      ++Calls;
      *data = 0x12345678;
      return 0u;
    };
    t.StreamFrame = [](int32_t, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
      ++Calls;
      for (uint32_t i = 0; i < words; ++i) buffer[i] = static_cast<uint16_t>(i);
      *bytes = words * 2 + 4096;
      return 0u;
    };
    return t;
  }
};

struct TRefusalCase {
  const char* Name;
  TMessage Request;
  std::string Refusal;  // how the host's log line ends; empty: served
};
void PrintTo(const TRefusalCase& c, std::ostream* os) { *os << c.Name; }

TMessage Request(TOp op, const std::function<void(host::TWriter&)>& fill) {
  TMessage m{7, op, {}};
  host::TWriter out(m.Payload);
  fill(out);
  return m;
}

class HostRefusalTest : public testing::TestWithParam<TRefusalCase> {};

TEST_P(HostRefusalTest, RefusesWhatItCannotTrust) {
  const TRefusalCase& c = GetParam();
  std::vector<std::string> log;
  auto [a, b] = host::MakeSocketPair();
  auto channel = std::make_shared<host::TChannel>(a);
  close(b);
  host::TDeviceHost server(channel, TRecordingLibrary::Table(), [&](const std::string& line) { log.push_back(line); });
  TRecordingLibrary::Calls = 0;
  const TMessage reply = server.Answer(c.Request);
  EXPECT_EQ(reply.Id, 7u);
  host::TReader in(reply.Payload);
  if (c.Refusal.empty()) {
    EXPECT_TRUE(log.empty());
    return;
  }
  EXPECT_EQ(reply.Op, TOp::opRefused) << "a refusal is a reply of its own type";
  EXPECT_EQ(in.U32(), host::kErrInvalidParameter);
  EXPECT_TRUE(in.Done());
  EXPECT_EQ(TRecordingLibrary::Calls, 0) << "a refused call reached the library";
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(c.Refusal), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HostRefusalTest,
    testing::Values(
        TRefusalCase{"IndexAbove31", Request(TOp::opReadAll, [](auto& o) { o.I32(32).U8(0); }),
                     "index 32 is outside 0..31"},
        TRefusalCase{"NegativeIndex", Request(TOp::opCloseDevice, [](auto& o) { o.I32(-1); }),
                     "index -1 is outside 0..31"},
        TRefusalCase{"FrameBeyondTheLongest",
                     Request(TOp::opStreamFrame, [](auto& o) { o.I32(1).U32(host::kMaxFrameWords + 1).U8(0); }),
                     "is longer than"},
        TRefusalCase{"FrameWithoutItsWords",
                     Request(TOp::opStreamFrame, [](auto& o) { o.I32(1).U32(256).U8(host::kFrameSends).Raw("ab", 2); }),
                     "cut short or run on"},
        TRefusalCase{"ArgumentsCutShort", Request(TOp::opReadAll, [](auto& o) { o.I32(1); }), "cut short or run on"},
        TRefusalCase{"ArgumentsRunOn", Request(TOp::opGetDevices, [](auto& o) { o.U32(1); }), "cut short or run on"},
        TRefusalCase{"EepromBeyondTheLargest",
                     Request(TOp::opGetDeviceByEEPROMData, [](auto& o) { o.U32(0).U32(100000).U8(0); }),
                     "an EEPROM read of 100000 bytes"},
        TRefusalCase{"HelloAsACall", Request(TOp::opHello, [](auto& o) { o.U32(host::kHelloMagic).U32(1); }),
                     "not a call"},
        TRefusalCase{"CallWaitingWithoutItsId", Request(TOp::opCallWaiting, [](auto& o) { o.U16(1); }),
                     "cut short or run on"},
        TRefusalCase{"CallWaitingForNoSuchCall", Request(TOp::opCallWaiting, [](auto& o) { o.U32(12345); }), ""},
        TRefusalCase{"AGoodCall", Request(TOp::opReadAll, [](auto& o) { o.I32(1).U8(0); }), ""}),
    [](const auto& info) { return info.param.Name; });

// A library that says it moved more than it was given room for: the reply
// carries the buffer the request announced, never more.
TEST(HostTest, NeverSendsBackMoreThanTheBufferTheRequestAnnounced) {
  auto [a, b] = host::MakeSocketPair();
  close(b);
  host::TDeviceHost server(std::make_shared<host::TChannel>(a), TRecordingLibrary::Table(), [](const std::string&) {});
  const TMessage reply =
      server.Answer(Request(TOp::opStreamFrame, [](auto& o) { o.I32(1).U32(16).U8(host::kFrameReceives); }));
  host::TReader in(reply.Payload);
  EXPECT_EQ(in.U32(), 0u);
  EXPECT_EQ(in.U32(), 32u + 4096u);  // what the library said
  EXPECT_EQ(in.U32(), 32u);          // what came back
  in.Bytes(32);
  EXPECT_TRUE(in.Done());
}

// Bytes that are not a message end the channel, with the reason.
struct TStreamCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  std::string Why;
};
void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.Name; }

std::vector<uint8_t> Hello() {
  return host::Encode(Request(TOp::opHello, [](auto& o) { o.U32(host::kHelloMagic).U32(host::kProtocolVersion); }));
}
std::vector<uint8_t> Then(std::vector<uint8_t> first, const std::vector<uint8_t>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}
std::vector<uint8_t> Raw(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  host::TWriter out(bytes);
  for (uint32_t w : words) out.U32(w);
  return bytes;
}

class HostStreamTest : public testing::TestWithParam<TStreamCase> {};

TEST_P(HostStreamTest, EndsTheChannelSayingWhy) {
  const TStreamCase& c = GetParam();
  auto [station, hostEnd] = host::MakeSocketPair();
  host::TDeviceHost server(std::make_shared<host::TChannel>(hostEnd), sim::BenchDevices(), [](const std::string&) {});
  auto served = std::async(std::launch::async, [&] { return server.Serve(); });
  ASSERT_EQ(write(station, c.Bytes.data(), c.Bytes.size()), static_cast<ssize_t>(c.Bytes.size()));
  shutdown(station, SHUT_WR);
  ASSERT_EQ(served.wait_for(5s), std::future_status::ready);
  EXPECT_NE(served.get().find(c.Why), std::string::npos);
  close(station);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostStreamTest,
    testing::Values(TStreamCase{"NoGreeting", Raw({8, 1, 1}), "did not greet"},
                    TStreamCase{"CutShort", Then(Hello(), Raw({100, 1})), "cut short"},
                    TStreamCase{"Oversized", Then(Hello(), Raw({0x7FFFFFFF})), "longer than any call needs"},
                    TStreamCase{"ShorterThanItsHeader", Then(Hello(), Raw({4, 1})), "shorter than its header"},
                    TStreamCase{"UnknownRequest", Then(Hello(), Raw({8, 1, 99})), "unknown request 99"},
                    TStreamCase{
                        "AnotherVersion",
                        host::Encode(Request(TOp::opHello, [](auto& o) { o.U32(host::kHelloMagic).U32(9); })),
                        "the station speaks protocol 9; this host speaks " + std::to_string(host::kProtocolVersion)}),
    [](const auto& info) { return info.param.Name; });

// --- The client -------------------------------------------------------------

// A host of another version is refused, and nothing is called on it: one of
// version 2, which told a refusal by its reply's length, is named.
TEST(HostClientTest, HostOfAnotherVersionIsRefused) {
  std::thread fake;
  host::THostClient client([&](std::string&) -> std::optional<host::THostLink> {
    auto [station, hostEnd] = host::MakeSocketPair();
    auto served = std::make_shared<host::TChannel>(hostEnd);
    fake = std::thread([served] {
      std::string why;
      const auto hello = served->Read(why);
      TMessage reply{hello ? hello->Id : 0, TOp::opHello, {}};
      host::TWriter(reply.Payload).U32(host::kHelloMagic).U32(2);
      served->Write(reply);
      served->Read(why);  // until the station hangs up
    });
    auto channel = std::make_shared<host::TChannel>(station);
    return host::THostLink{channel, [channel] { channel->Shutdown(); }, [] { return std::string("exit code 0"); }, {}};
  });
  std::atomic<int> told{0};
  client.SetDownChanged([&] { ++told; });
  EXPECT_EQ(client.GetDevices(), 0u);
  EXPECT_EQ(told, 1) << "the window hears of a host that could not be started";
  uint32_t data = 0;
  EXPECT_EQ(client.ReadAll(1, &data), kGone);
  EXPECT_EQ(DownText(client), "the device host speaks protocol 2; this station speaks 3");
  client.SetDownChanged(nullptr);
  fake.join();
}

class HostLoopbackTest : public testing::Test {
 protected:
  void SetUp() override { sim::ResetToDefault(); }
  void TearDown() override { sim::ResetToDefault(); }
};

// Death with calls in flight: the pending frame call and every later call
// return 1617 at once; only detection starts a new host, and then the
// boards are there again.
TEST_F(HostLoopbackTest, DeadHostFailsEveryCallAtOnceAndDetectionStartsAnother) {
  host::THostClientOptions options;
  options.FirstBackOff = 10ms;
  support::THostLoopback loopback(options);
  host::THostClient& client = loopback.Client();
  EXPECT_EQ(client.GetDevices(), 0b11u);
  ASSERT_EQ(client.StreamOpen(0, torvel::kStreamReceive), 0u);
  double rate = 1e6, none = 0;
  client.StreamSetClocks(0, &rate, &none);
  sim::SetStalled(0, true);
  std::vector<uint16_t> frame(256);
  uint32_t bytes = 99;
  auto pending = std::async(std::launch::async, [&] { return client.StreamFrame(0, 256, frame.data(), &bytes); });
  ASSERT_EQ(pending.wait_for(50ms), std::future_status::timeout);

  const auto diedAt = std::chrono::steady_clock::now();
  client.EndHost();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(pending.get(), kGone);
  EXPECT_LT(std::chrono::steady_clock::now() - diedAt, 500ms);
  EXPECT_EQ(bytes, 0u);
  uint32_t data = 0;
  EXPECT_EQ(client.ReadAll(1, &data), kGone);
  EXPECT_EQ(client.Starts(), 1);
  EXPECT_EQ(DownText(client), "the device host ended (ended in this process)");
  std::atomic<int> told{0};
  client.SetDownChanged([&] { ++told; });

  sim::SetStalled(0, false);
  std::this_thread::sleep_for(20ms);  // the back-off
  EXPECT_EQ(client.GetDevices(), 0b11u);
  EXPECT_EQ(client.Starts(), 2);
  EXPECT_EQ(DownText(client), "");
  EXPECT_EQ(told, 1) << "the window hears that the host is back";
  client.SetDownChanged(nullptr);
  EXPECT_EQ(client.ReadAll(1, &data), 0u);
  // The old host's thread is still in the bench's stalled call: a close
  // lets it out, as a new host's close would let a board's.
  EXPECT_EQ(client.StreamClose(0), 0u);
}

// The FIFO check asks whether its writer waits in the library; through the
// host the writer only ever waits on the channel, so the probe asks the
// host about the thread that serves the writer's call.
TEST_F(HostLoopbackTest, ProbeSaysWhetherTheHostsThreadWaitsInTheLibrary) {
  support::THostLoopback loopback;
  host::THostClient& client = loopback.Client();
  EXPECT_FALSE(client.CallWaiting(station::CurrentThreadId())) << "a thread in no call";
  ASSERT_EQ(client.StreamOpen(0, torvel::kStreamReceive), 0u);
  double rate = 1e6, none = 0;
  client.StreamSetClocks(0, &rate, &none);
  sim::SetStalled(0, true);
  std::atomic<int> caller{0};
  std::vector<uint16_t> frame(256);
  uint32_t bytes = 0;
  auto pending = std::async(std::launch::async, [&] {
    caller = station::CurrentThreadId();
    return client.StreamFrame(0, 256, frame.data(), &bytes);
  });
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    if (caller != 0) waiting = client.CallWaiting(caller);
  }
  EXPECT_TRUE(waiting) << "a frame call stalled in the bench waits there";
  // The probe routes the system's question for that thread to the host.
  EXPECT_TRUE(station::ThreadIsWaiting(caller));
  EXPECT_EQ(client.StreamClose(0), 0u);
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(client.CallWaiting(caller)) << "its call has returned";
}

// A thread on its way into a device call may sleep on a lock of the
// station's own (the client's, held a moment by its watchdog) before the
// call is in flight. The system says it sleeps; the probe says it waits in
// no library call. Taken for a full path, it ended the FIFO fill early.
TEST_F(HostLoopbackTest, ThreadAsleepOutsideAnyCallDoesNotWaitInTheLibrary) {
  support::THostLoopback loopback;
  std::mutex lock;
  std::unique_lock held(lock);
  std::atomic<int> sleeper{0};
  std::thread thread([&] {
    sleeper = station::CurrentThreadId();
    std::lock_guard waits(lock);
  });
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!(sleeper != 0 && station::ThreadIsAsleep(sleeper)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(station::ThreadIsAsleep(sleeper)) << "the system sees it asleep on the lock";
  EXPECT_FALSE(station::ThreadIsWaiting(sleeper));
  held.unlock();
  thread.join();
}

// A frame call frozen in the driver: the lock-up's close does not release
// it, so the client ends the host once the call outlives the close by the
// limit; the call returns 1617 and the next host serves.
TEST_F(HostLoopbackTest, CallFrozenAfterItsBoardWasClosedEndsTheHost) {
  host::THostClientOptions options;
  options.FrozenAfter = 50ms;
  options.FirstBackOff = 10ms;
  support::THostLoopback loopback(options);
  host::THostClient& client = loopback.Client();
  ASSERT_EQ(client.StreamOpen(1, torvel::kStreamReceive), 0u);
  sim::FreezeFrameCalls(1, 1);
  std::vector<uint16_t> frame(256);
  uint32_t bytes = 0;
  auto frozen = std::async(std::launch::async, [&] { return client.StreamFrame(1, 256, frame.data(), &bytes); });
  ASSERT_EQ(frozen.wait_for(30ms), std::future_status::timeout);
  EXPECT_EQ(client.CloseDevice(1), 0u);
  ASSERT_EQ(frozen.wait_for(30ms), std::future_status::timeout);  // not yet frozen by the rule
  ASSERT_EQ(frozen.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(frozen.get(), kGone);
  sim::Thaw(1);  // lets the old host's thread out of the bench
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(client.GetDevices(), 0b11u);
  EXPECT_EQ(client.Starts(), 2);
}

// --- The host as a process ----------------------------------------------------

host::THostClient::TStart HostProcess() {
  return [](std::string& why) { return host::StartHostProcess(STATION_DEVICE_HOST_PROGRAM, {}, why); };
}

TEST(HostProcessTest, StartsServesAndSaysHowItEnded) {
  host::THostClientOptions options;
  options.FirstBackOff = 10ms;
  host::THostClient client(HostProcess(), options);
  EXPECT_EQ(client.GetDevices(), 0b11u);
  uint32_t pid = 0;
  EXPECT_EQ(client.QueryDeviceInfo(1, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(pid, 0x800Cu);
  client.EndHost();
  uint32_t data = 0;
  for (int i = 0; i < 100 && DownText(client).empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(DownText(client), "the device host ended (signal 9, Killed)");
  EXPECT_EQ(client.ReadAll(1, &data), kGone);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(client.GetDevices(), 0b11u);
  EXPECT_EQ(client.Starts(), 2);
}

TEST(HostProcessTest, MissingHostProgramIsSaidAndNeverAHang) {
  host::THostClient client(
      [](std::string& why) { return host::StartHostProcess("/nonexistent/station_device_host", {}, why); });
  EXPECT_EQ(client.GetDevices(), 0u);
  EXPECT_EQ(DownText(client),
            "the device host could not be started: /nonexistent/station_device_host cannot be run (No such file or "
            "directory)");
}

// A host process of another protocol version: refused with both versions
// named, and nothing is called on it.
TEST(HostProcessTest, HostOfAnotherVersionIsRefused) {
  host::THostClient client([](std::string& why) {
    return host::StartHostProcess(STATION_TEST_DEVICE_HOST_PROGRAM, {"--protocol", "99"}, why);
  });
  EXPECT_EQ(client.GetDevices(), 0u);
  EXPECT_EQ(DownText(client),
            "the device host speaks protocol 99; this station speaks " + std::to_string(host::kProtocolVersion));
  uint32_t data = 0;
  EXPECT_EQ(client.ReadAll(1, &data), kGone);
}

// Time for a station whose bench is in another process, where nothing tells
// when the stream workers have settled: a millisecond passes in `Pace` of
// real time, whatever the workers do. At 1 ms it keeps the real clock's
// pace (or slower), so no limit is reached early.
class TPacedClock final : public station::TClock {
 public:
  std::atomic<int64_t> PaceMicroseconds{1000};
  int64_t Now() override { return Now_; }
  int64_t Frequency() override { return 1000; }
  void Sleep1ms() override {
    std::this_thread::sleep_for(std::chrono::microseconds(PaceMicroseconds.load()));
    ++Now_;
  }
  bool Wait1ms(const station::TTimedWait& wait) override {
    if (wait(std::chrono::microseconds(PaceMicroseconds.load()))) return true;
    ++Now_;
    return wait(std::chrono::microseconds(0));
  }

 private:
  std::atomic<int64_t> Now_{0};
};

// A frame call frozen in a host process's driver: the lock-up says what it
// always says and closes every device; the call outlives the closes, so
// the client ends the host, the frozen worker gets 1617 and ends, and the
// next run, on a new host, passes without a restart of the station.
TEST(HostProcessTest, FrozenCallAfterALockUpIsCuredByANewHost) {
  host::THostClientOptions options;
  options.FrozenAfter = 50ms;
  options.FirstBackOff = 10ms;
  std::atomic<int> started{0};
  host::THostClient client(
      [&](std::string& why) {
        std::vector<std::string> arguments;
        if (started++ == 0) arguments = {"--freeze-frame-calls", "0"};  // the reference board's first receive
        return host::StartHostProcess(STATION_TEST_DEVICE_HOST_PROGRAM, arguments, why);
      },
      options);
  support::RouteBenchThrough(&client);
  {
    TPacedClock clock;
    clock.PaceMicroseconds = 20;  // the lock-up's 32 seconds in about one
    support::TStationRig rig(clock);
    rig.View.RunList = {"Test 0"};
    rig.Run(false);
    clock.PaceMicroseconds = 1000;
    EXPECT_THAT(rig.ResultLines(), testing::Contains("DIO read thread locked up on REFERENCE board."));
    EXPECT_TRUE(support::WaitForWorkersToEnd()) << "the frozen worker was never freed";
    const std::string ended =
        "the device host did not return DIO_StreamFrame on the REFERENCE board within 50 ms of the board's close "
        "and was ended";
    EXPECT_EQ(DownText(client), ended);

    for (int tick = 0; tick < 300 && !(DownText(client).empty() && rig.Station->Detection.LastDetectState == 3);
         ++tick) {
      std::this_thread::sleep_for(10ms);
      rig.Station->CheckTimeTimer();
    }
    EXPECT_EQ(client.Starts(), 2);
    rig.Run(false);
    EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
  }
  support::RouteBenchThrough(nullptr);
}

// Whole runs through a real host process, the host killed at a random
// moment of each: the run ends, every call in flight returned, and after
// the next detection a run passes.
TEST(HostProcessTest, HostKilledAtRandomMomentsDuringRuns) {
  host::THostClientOptions options;
  options.FirstBackOff = 10ms;
  host::THostClient client(HostProcess(), options);
  support::RouteBenchThrough(&client);
  std::mt19937 random(20261215);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    station::TSteadyClock clock;
    support::TStationRig rig(clock);
    rig.SetUpFullRun();
    const auto delay = std::chrono::milliseconds(random() % 150);
    std::thread killer([&] {
      std::this_thread::sleep_for(delay);
      client.EndHost();
    });
    rig.Run(false);
    killer.join();
    EXPECT_TRUE(support::WaitForWorkersToEnd());
    // Killed before the run's own check of the boards, the run is refused
    // as for boards that left; otherwise it ends with a verdict.
    const std::string verdict = rig.ResultLines()[0];
    EXPECT_TRUE(verdict == "Overall: FAIL" || verdict == "Overall: PASS" || verdict == "No reference board found." ||
                verdict == "No board under test found.")
        << verdict;

    // The death seen, detection ticks until a new host shows both boards.
    for (int wait = 0; wait < 200 && DownText(client).empty(); ++wait) std::this_thread::sleep_for(5ms);
    EXPECT_NE(DownText(client), "");
    const int starts = client.Starts();
    for (int tick = 0; tick < 300 && !(client.Starts() > starts && DownText(client).empty() &&
                                       rig.Station->Detection.LastDetectState == 3);
         ++tick) {
      std::this_thread::sleep_for(10ms);
      rig.Station->CheckTimeTimer();
    }
    rig.Run(false);
    EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
    EXPECT_TRUE(support::WaitForWorkersToEnd());
  }
  support::RouteBenchThrough(nullptr);
}

}  // namespace
