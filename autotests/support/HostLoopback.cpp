#include "HostLoopback.h"

#include <atomic>

#include "server/DeviceHost.h"
#include "DeviceRoute.h"
#include "devices/DeviceStatusRoute.h"
#include "platform/ThreadState.h"

namespace support {

namespace {

std::atomic<host::THostClient*> Routed{nullptr};

host::THostClient& To() { return *Routed.load(); }

const torvel::TDeviceTable kThroughTheClient{
    [] { return To().GetDevices(); },
    [](uint32_t offset, uint32_t size, uint8_t* data) { return To().GetDeviceByEEPROMData(offset, size, data); },
    [](int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes, uint32_t* counters) {
      return To().QueryDeviceInfo(index, pid, nameSize, name, dioBytes, counters);
    },
    [](int32_t index) { return To().CloseDevice(index); },
    [](int32_t index, uint32_t mode) { return To().ClearFIFO(index, mode); },
    [](int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
      return To().ConfigureEx(index, outMask, data, triMask);
    },
    [](int32_t index, uint32_t* data) { return To().WriteAll(index, data); },
    [](int32_t index, uint32_t* data) { return To().ReadAll(index, data); },
    [](int32_t index, int32_t isRead) { return To().StreamOpen(index, isRead); },
    [](int32_t index) { return To().StreamClose(index); },
    [](int32_t index, double* receiveHz, double* sendHz) { return To().StreamSetClocks(index, receiveHz, sendHz); },
    [](int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
      return To().StreamFrame(index, words, buffer, bytes);
    }};

// What the station asks of its host, asked of the client the calls go to.
const station::TDeviceStatusRoute kStatusOfTheClient{[] { return To().Down(); }, [] { return To().Ends(); }};

}  // namespace

void RouteBenchThrough(host::THostClient* client) {
  if (client) Routed = client;
  sim::RouteDevices(client ? &kThroughTheClient : nullptr);
  station::RouteDeviceStatus(client ? &kStatusOfTheClient : nullptr);
  // The FIFO check asks whether its writer waits in the library; through the
  // host, the writer only ever waits on the channel, so the client asks the
  // host about the thread that serves the call.
  if (client)
    station::SetCallWaitingProbe([client](int threadId) { return client->CallWaiting(threadId); });
  else
    station::SetCallWaitingProbe(nullptr);
}

THostLoopback::THostLoopback(host::THostClientOptions options)
    : Client_(std::make_unique<host::THostClient>([this](std::string& why) { return StartHost(why); }, options)) {
  RouteBenchThrough(Client_.get());
}

THostLoopback::~THostLoopback() {
  RouteBenchThrough(nullptr);
  Client_.reset();  // ends the host and joins its reader
  std::vector<std::thread> servers;
  {
    std::lock_guard lock(Mutex_);
    servers.swap(Servers_);
  }
  for (std::thread& server : servers) server.join();
}

std::vector<std::string> THostLoopback::Refusals() const {
  std::lock_guard lock(Mutex_);
  return Refusals_;
}

std::optional<host::THostLink> THostLoopback::StartHost(std::string&) {
  // Every end of the channel and of the lanes, the station's and the host's.
  std::vector<std::shared_ptr<host::TChannel>> ends;
  for (int i = 0; i <= host::kLanes; ++i) {
    const auto [clientEnd, hostEnd] = host::MakeSocketPair();
    ends.push_back(std::make_shared<host::TChannel>(clientEnd));
    ends.push_back(std::make_shared<host::TChannel>(hostEnd));
  }
  host::THostLink link;
  link.Channel = ends[0];
  std::vector<std::shared_ptr<host::TChannel>> served;
  for (int i = 1; i <= host::kLanes; ++i) {
    link.Lanes.push_back(ends[2 * i]);
    served.push_back(ends[2 * i + 1]);
  }
  std::lock_guard lock(Mutex_);
  Servers_.emplace_back([this, channel = ends[1], served] {
    host::TDeviceHost server(channel, sim::BenchDevices(), [this](const std::string& line) {
      std::lock_guard lock(Mutex_);
      Refusals_.push_back(line);
    });
    server.SetLanes(served);
    server.Serve();
  });
  // Ending a host in this process hangs up every end: its readers and the
  // station's see their channels end. A call it has in the bench finishes
  // there, as the bench lets it.
  link.End = [ends] {
    for (const auto& end : ends) end->Shutdown();
  };
  link.HowItEnded = [] { return std::string("ended in this process"); };
  return link;
}

}  // namespace support
