#include "server/DeviceHost.h"

#include "platform/ThreadState.h"

namespace host {

using torvel::ValidIndex;

TDeviceHost::TDeviceHost(std::shared_ptr<TChannel> channel, torvel::TDeviceTable devices, TLog log,
                         uint32_t version)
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
    return "the station speaks protocol " + std::to_string(*version) + "; this host speaks " +
           std::to_string(Version_);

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
  TMessage reply{request.Id, request.Op, {}};
  TWriter out(reply.Payload);
  TReader in(request.Payload);
  const torvel::TDeviceTable& d = Devices_;
  int32_t i = 0;
  // Reads the index first; false for one outside 0..31.
  auto index = [&](int32_t& value) {
    value = in.I32();
    return !in.Ok() || ValidIndex(value);
  };
  auto refused = [&](const std::string& why) {
    Refuse(request, why);
    return MakeRefusal(request, kErrInvalidParameter);
  };
  auto malformed = [&] { return refused("its arguments are cut short or run on"); };
  const auto badIndex = [&] { return refused("index " + std::to_string(i) + " is outside 0..31"); };

  switch (request.Op) {
    case TOp::opHello:
    case TOp::opRefused:
    case TOp::opCount:
      return refused("not a call");
    case TOp::opGetDevices:
      if (!in.Done()) return malformed();
      out.U32(d.GetDevices());
      return reply;
    case TOp::opGetDeviceByEEPROMData: {
      const uint32_t offset = in.U32(), size = in.U32();
      const uint8_t nulls = in.U8();
      if (!in.Ok()) return malformed();
      if (size > kMaxEepromBytes) return refused("an EEPROM read of " + std::to_string(size) + " bytes");
      const uint8_t* data = (nulls & 1) ? nullptr : in.Bytes(size);
      if (!in.Done()) return malformed();
      // The library takes the bytes through a pointer it may write through.
      std::vector<uint8_t> copy;
      if (data) copy.assign(data, data + size);
      out.I32(d.GetDeviceByEEPROMData(offset, size, data ? copy.data() : nullptr));
      return reply;
    }
    case TOp::opQueryDeviceInfo: {
      if (!index(i)) return badIndex();
      const uint8_t nulls = in.U8();
      const uint32_t capacity = in.U32();
      if (!in.Done()) return malformed();
      uint32_t pid = 0, nameSize = std::min(capacity, kMaxNameBytes), dioBytes = 0, counters = 0;
      std::vector<char> name(nameSize + 1, '\0');
      const uint32_t result =
          d.QueryDeviceInfo(i, (nulls & 1) ? nullptr : &pid, (nulls & 2) ? nullptr : &nameSize,
                            (nulls & 2) ? nullptr : name.data(), (nulls & 4) ? nullptr : &dioBytes,
                            (nulls & 8) ? nullptr : &counters);
      // Never more than the buffer that was offered.
      const uint32_t shown = (nulls & 2) ? 0 : std::min<uint32_t>(nameSize, static_cast<uint32_t>(name.size() - 1));
      out.U32(result).U32(pid).U32(shown).Raw(name.data(), shown).U32(dioBytes).U32(counters);
      return reply;
    }
    case TOp::opCloseDevice:
      if (!index(i)) return badIndex();
      if (!in.Done()) return malformed();
      out.U32(d.CloseDevice(i));
      return reply;
    case TOp::opClearFIFO: {
      if (!index(i)) return badIndex();
      const uint32_t mode = in.U32();
      if (!in.Done()) return malformed();
      out.U32(d.ClearFIFO(i, mode));
      return reply;
    }
    case TOp::opConfigureEx: {
      if (!index(i)) return badIndex();
      const uint8_t nulls = in.U8();
      uint8_t outMask = in.U8();
      uint32_t data = in.U32();
      uint8_t triMask = in.U8();
      if (!in.Done()) return malformed();
      out.U32(d.ConfigureEx(i, (nulls & 1) ? nullptr : &outMask, (nulls & 2) ? nullptr : &data,
                            (nulls & 4) ? nullptr : &triMask));
      return reply;
    }
    case TOp::opWriteAll: {
      if (!index(i)) return badIndex();
      const uint8_t nulls = in.U8();
      uint32_t data = in.U32();
      if (!in.Done()) return malformed();
      out.U32(d.WriteAll(i, (nulls & 1) ? nullptr : &data));
      return reply;
    }
    case TOp::opReadAll: {
      if (!index(i)) return badIndex();
      const uint8_t nulls = in.U8();
      if (!in.Done()) return malformed();
      uint32_t data = 0;
      const uint32_t result = d.ReadAll(i, (nulls & 1) ? nullptr : &data);
      out.U32(result).U32(data);
      return reply;
    }
    case TOp::opStreamOpen: {
      if (!index(i)) return badIndex();
      const int32_t isRead = in.I32();
      if (!in.Done()) return malformed();
      out.U32(d.StreamOpen(i, isRead));
      return reply;
    }
    case TOp::opStreamClose:
      if (!index(i)) return badIndex();
      if (!in.Done()) return malformed();
      out.U32(d.StreamClose(i));
      return reply;
    case TOp::opStreamSetClocks: {
      if (!index(i)) return badIndex();
      const uint8_t nulls = in.U8();
      double receive = in.F64(), send = in.F64();
      if (!in.Done()) return malformed();
      const uint32_t result = d.StreamSetClocks(i, (nulls & 1) ? nullptr : &receive, (nulls & 2) ? nullptr : &send);
      out.U32(result).F64(receive).F64(send);
      return reply;
    }
    case TOp::opStreamFrame: {
      if (!index(i)) return badIndex();
      const uint32_t words = in.U32();
      const uint8_t flags = in.U8();
      if (!in.Ok()) return malformed();
      if (words > kMaxFrameWords)
        return refused("a frame of " + std::to_string(words) + " words is longer than " +
                       std::to_string(kMaxFrameWords));
      std::vector<uint16_t> buffer(words);
      if (flags & kFrameSends) {
        const uint8_t* data = in.Bytes(size_t{words} * 2);
        // A frame of no words has no buffer to copy into (its data() may be null).
        if (data && words > 0) std::memcpy(buffer.data(), data, size_t{words} * 2);
      }
      if (!in.Done()) return malformed();
      uint32_t bytes = 0;
      const uint32_t result = d.StreamFrame(i, words, (flags & kFrameNullBuffer) ? nullptr : buffer.data(),
                                            (flags & kFrameNullBytes) ? nullptr : &bytes);
      // What came back, never beyond the buffer the request announced.
      const uint32_t back = (flags & kFrameReceives) ? std::min<uint32_t>(bytes, words * 2) : 0;
      out.U32(result).U32(bytes).U32(back).Raw(buffer.data(), back);
      return reply;
    }
    case TOp::opCallWaiting: {
      const uint32_t id = in.U32();
      if (!in.Done()) return malformed();
      out.U8(CallWaits(id) ? 1 : 0);
      return reply;
    }
  }
  return refused("unknown request");
}

}  // namespace host
