#include "server/DeviceHost.h"

#include "server/DeviceCalls.h"

#include "platform/ThreadState.h"

namespace host {

TDeviceHost::TDeviceHost(std::shared_ptr<TChannel> channel, torvel::TDeviceTable devices, TLog log, uint32_t version)
    : Channel_(std::move(channel)), Devices_(devices), Log_(std::move(log)), Version_(version) {}

TDeviceHost::~TDeviceHost() {
  {
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
  }
  Ready_.notify_all();
  for (std::thread& worker : Workers_) worker.join();
  for (std::thread& server : LaneServers_) server.join();
}

void TDeviceHost::Refuse(const TMessage& request, const std::string& why) {
  Log_(std::string("refused ") + OpName(request.Op) + " (request " + std::to_string(request.Id) + "): " + why);
}

std::string TDeviceHost::Serve() {
  std::string why;
  const auto hello = Channel_->Read(why);
  if (!hello) return "the station said nothing: " + why;
  const auto version = HelloVersion(*hello);
  if (!version) return "the other end is not a station: it did not greet";
  TMessage reply = MakeHello(Version_);
  reply.Id = hello->Id;
  Channel_->Write(reply);
  if (*version != Version_)
    return "the station speaks protocol " + std::to_string(*version) + "; this host speaks " + std::to_string(Version_);

  for (const auto& lane : Lanes_) LaneServers_.emplace_back([this, lane] { ServeLane(*lane); });
  while (true) {
    auto request = Channel_->Read(why);
    if (!request) break;
    std::lock_guard lock(Mutex_);
    Queue_.push_back(std::move(*request));
    // Never a request waiting behind a blocked one: a thread for each that
    // finds none idle.
    if (Queue_.size() > Idle_) Workers_.emplace_back([this] { Work(); });
    Ready_.notify_one();
  }
  Channel_->Shutdown();
  for (const auto& lane : Lanes_) lane->Shutdown();
  return why;
}

void TDeviceHost::ServeLane(TChannel& lane) {
  std::string why;
  while (const auto request = lane.Read(why))
    if (!lane.Write(Handle(*request))) return;
  if (why != "the channel ended") Log_("a lane ended: " + why);
}

TMessage TDeviceHost::Handle(const TMessage& request) {
  {
    std::lock_guard lock(Mutex_);
    Serving_[request.Id] = TServing{station::CurrentThreadId(), std::chrono::steady_clock::now()};
  }
  TMessage reply = Answer(request);
  // Out of the library: whatever this thread waits for from here on (the
  // channel's write lock, say) is no call waiting.
  std::lock_guard lock(Mutex_);
  Serving_.erase(request.Id);
  return reply;
}

void TDeviceHost::Work() {
  std::unique_lock lock(Mutex_);
  ++Idle_;
  while (true) {
    Ready_.wait(lock, [this] { return Stopping_ || !Queue_.empty(); });
    --Idle_;
    if (Queue_.empty()) return;  // stopping
    const TMessage request = std::move(Queue_.front());
    Queue_.pop_front();
    lock.unlock();
    const TMessage reply = Handle(request);
    lock.lock();
    // Free once its reply is written: the station's next call, which may
    // come before that, waits for this write rather than for a new thread.
    ++Idle_;
    lock.unlock();
    Channel_->Write(reply);
    lock.lock();
  }
}

bool TDeviceHost::CallWaits(uint32_t id) {
  TServing serving;
  {
    std::lock_guard lock(Mutex_);
    const auto found = Serving_.find(id);
    if (found == Serving_.end()) return false;  // on its way, or answered
    serving = found->second;
  }
  // A frame call held by a full path stays in the library; one that moves
  // its 512 bytes never takes 50 ms, even on a loaded machine. A call caught
  // there by two samples while it was preempted, or asleep a moment on a
  // lock on its way through (under a sanitizer, with every core busy), is
  // not waiting, and taking it for one would end the FIFO fill early.
  const bool longInTheLibrary = std::chrono::steady_clock::now() - serving.Since >= std::chrono::milliseconds(50);
  // Windows does not tell a thread's state cheaply: there the time alone
  // tells.
  const bool asleep = station::ThreadIsAsleep(serving.Thread);
  // This thread may have been off the processor since the call was found:
  // the call may have returned meanwhile, its thread now asleep waiting for
  // the next request, the time since it began long. What was read counts
  // only if the call is in the library still, as it then was all along.
  std::lock_guard lock(Mutex_);
  return longInTheLibrary && asleep && Serving_.contains(id);
}

TMessage TDeviceHost::Answer(const TMessage& request) {
  TCall call(request, [this, &request](const std::string& why) { Refuse(request, why); });
  if (request.Op == TOp::opCallWaiting) {
    const uint32_t id = call.In.U32();
    if (!call.In.Done()) return call.Malformed();
    call.Out.U8(CallWaits(id) ? 1 : 0);
    return std::move(call.Reply);
  }
  if (const TCallHandler handler = DeviceCallHandler(request.Op)) return handler(call, Devices_);
  switch (request.Op) {
    case TOp::opHello:
    case TOp::opRefused:
    case TOp::opCount: return call.Refused("not a call");
    default: return call.Refused("unknown request");
  }
}

}  // namespace host
