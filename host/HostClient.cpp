/*
 * Turns each device call into a request to a separate host process and its reply into the call's
 * results. A device method packs its arguments and goes through Call, which finds or starts the
 * connection, then uses a free lane or, when none is left, the shared channel. On the shared
 * channel a reader thread hands replies to the waiting callers by request id; on a lane the caller
 * reads its own. A watchdog thread ends a host whose call stays pending after its board was
 * closed. Mutex_ may be held while a connection's Mutex is taken, never the other way round.
 */
#include "HostClient.h"

#include <algorithm>
#include <cstring>

#include "platform/ThreadState.h"

namespace host {

namespace {

// What a call returns when no usable reply came; GetDevices gives 0 instead, and
// GetDeviceByEEPROMData gives -1.
constexpr uint32_t kBoardGone = 1617;
using Clock = std::chrono::steady_clock;

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Must hold before an index is used on ClosedAt_ or StreamMode_.
bool ValidIndex(int32_t index) { return index >= 0 && index < 32; }

// Sets one bit for each null pointer, the first pointer at bit 0: with only the second of three
// null the result is 2. The byte has room for eight pointers.
uint8_t Nulls(std::initializer_list<const void*> pointers) {
  uint8_t bits = 0, bit = 1;
  for (const void* p : pointers) {
    if (!p) bits |= bit;
    bit = static_cast<uint8_t>(bit << 1);
  }
  return bits;
}

}  // namespace

// One host's life. Callers and the reader thread share ownership, so a connection outlives its
// replacement in Current_ until the last of them lets go.
struct THostClient::TConnection {
  THostLink Link;
  Clock::time_point StartedAt = Clock::now();
  std::mutex Mutex;  // guards Replies and Dead
  std::condition_variable Replied;
  // An empty value means the caller still waits, a filled one that its reply came; no entry means
  // nobody waits for that id.
  std::map<uint32_t, std::optional<TMessage>> Replies;  // of the calls in flight on the shared channel
  std::vector<std::shared_ptr<TChannel>> FreeLanes;     // the lanes no call holds
  // Goes from false to true once, and only after Down_ holds the reason.
  bool Dead = false;
  std::atomic<uint32_t> NextId{1};
};

THostClient::THostClient(TStart start, THostClientOptions options)
    : Start_(std::move(start)), Options_(options) {
  Watchdog_ = std::thread([this] { WatchForFrozenCalls(); });
}

// The watchdog is joined first, so it ends no host during the rest. Ending the host makes its
// reader's Read return. The readers are joined without Mutex_, because ReadReplies takes it on its
// way out and the join would never finish.
THostClient::~THostClient() {
  {
    std::lock_guard lock(InFlightMutex_);
    StopWatching_ = true;
  }
  Closed_.notify_all();
  Watchdog_.join();
  std::vector<std::thread> readers;
  {
    std::lock_guard lock(Mutex_);
    if (Current_) Current_->Link.End();
    readers.swap(Readers_);
  }
  for (std::thread& reader : readers) reader.join();
}

// Text equal to the present one fires nothing. The callback runs after Mutex_ is released, so it
// can call Down().
void THostClient::SetDown(const std::string& why) {
  {
    std::lock_guard lock(Mutex_);
    if (Down_ == why) return;
    Down_ = why;
  }
  FireDownChanged();
}

// The callback runs under DownChangedMutex_, so when SetDownChanged returns to another thread, the
// old callback is no longer running.
void THostClient::FireDownChanged() {
  std::lock_guard lock(DownChangedMutex_);
  if (DownChanged_) DownChanged_();
}

std::string THostClient::Down() const {
  std::lock_guard lock(Mutex_);
  return Down_;
}

void THostClient::SetDownChanged(std::function<void()> changed) {
  std::lock_guard lock(DownChangedMutex_);
  DownChanged_ = std::move(changed);
}

int THostClient::Starts() const {
  std::lock_guard lock(Mutex_);
  return Started_;
}

// Only ends the process; the reader thread notices, records the reason and releases the calls in
// flight.
void THostClient::EndHost() {
  std::shared_ptr<TConnection> connection;
  {
    std::lock_guard lock(Mutex_);
    connection = Current_;
  }
  if (connection) connection->Link.End();
}

// Starts a host and greets it; Mutex_ is held.
std::shared_ptr<THostClient::TConnection> THostClient::Start() {
  // Failed starts count too, so after the first attempt a call without mayStart no longer starts a
  // host.
  ++Started_;
  std::string why;
  auto link = Start_(why);
  // Doubles the delay within the two limits. From zero, with limits of say 100 and 1000 ms, the
  // delays run 100, 200, 400, 800, 1000, 1000.
  auto backOff = [this] {
    BackOff_ = std::clamp(BackOff_ * 2, Options_.FirstBackOff, Options_.MaxBackOff);
    NextStartAt_ = Clock::now() + BackOff_;
  };
  if (!link) {
    Down_ = "the device host could not be started: " + why;
    backOff();
    return nullptr;
  }
  // The greeting is read right here, which works because the reader thread does not exist yet. Id
  // 0 is free for it, since NextId counts from 1.
  TMessage hello{0, TOp::opHello, {}};
  TWriter(hello.Payload).U32(kHelloMagic).U32(kProtocolVersion);
  std::optional<TMessage> reply;
  if (link->Channel->Write(hello)) reply = link->Channel->Read(why);
  // Stands in for the payload when no reply came, so the reader below has something to refer to.
  const std::vector<uint8_t> none;
  TReader in(reply ? reply->Payload : none);
  const uint32_t magic = in.U32(), version = in.U32();
  if (!reply || reply->Op != TOp::opHello || !in.Done() || magic != kHelloMagic || version != kProtocolVersion) {
    link->End();
    link->Channel->Shutdown();
    Down_ = !reply || reply->Op != TOp::opHello || magic != kHelloMagic
                ? "the device host did not answer as one (" + link->HowItEnded() + ")"
                : "the device host speaks protocol " + std::to_string(version) + "; this station speaks " +
                      std::to_string(kProtocolVersion);
    backOff();
    return nullptr;
  }
  auto connection = std::make_shared<TConnection>();
  connection->Link = std::move(*link);
  connection->FreeLanes = connection->Link.Lanes;
  // The lambda's copy of the pointer keeps the connection alive until the reader returns; the
  // destructor joins the thread.
  Readers_.emplace_back([this, connection] { ReadReplies(connection); });
  return connection;
}

void THostClient::ReadReplies(const std::shared_ptr<TConnection>& connection) {
  std::string why;
  while (auto reply = connection->Link.Channel->Read(why)) {
    std::lock_guard lock(connection->Mutex);
    // No entry is left when a timed Exchange gave up before its reply came; a filled entry means a
    // second reply with the same id. Both are dropped, and the first reply stands.
    const auto pending = connection->Replies.find(reply->Id);
    if (pending == connection->Replies.end() || pending->second) continue;  // a reply nobody asked for
    pending->second = std::move(*reply);
    connection->Replied.notify_all();
  }
  // The host is gone. It is said first, then every call in flight returns:
  // a caller that got 1617 finds the host down, and its next detection
  // tick starts another.
  connection->Link.End();
  const std::string ended = connection->Link.HowItEnded();
  {
    // A delay of zero makes NextStartAt_ the present moment, so the next detection may start a
    // host immediately.
    std::lock_guard lock(Mutex_);
    // A host that dies soon after it started waits longer each time before
    // the next; one that ran a good while is started again at once.
    if (Clock::now() - connection->StartedAt >= Options_.MaxBackOff)
      BackOff_ = {};
    else
      BackOff_ = std::clamp(BackOff_ * 2, Options_.FirstBackOff, Options_.MaxBackOff);
    NextStartAt_ = Clock::now() + BackOff_;
  }
  SetDown("the device host ended (" + ended + ")");
  {
    // Set under the mutex the waiters check it with, so none can miss the notification between its
    // check and its sleep.
    std::lock_guard lock(connection->Mutex);
    connection->Dead = true;
  }
  connection->Replied.notify_all();
}

// Returns the living connection or starts one. It gives null, and fires no callback, when this
// call may not start a host or the delay has not passed. Start runs under Mutex_, so other callers
// wait out the greeting and then share its outcome.
std::shared_ptr<THostClient::TConnection> THostClient::Connection(bool mayStart) {
  std::shared_ptr<TConnection> connection;
  {
    std::lock_guard lock(Mutex_);
    if (Current_) {
      std::lock_guard state(Current_->Mutex);
      if (!Current_->Dead) return Current_;
    }
    // The first call starts the host; after a death, only detection does.
    if (!(mayStart || Started_ == 0) || Clock::now() < NextStartAt_) return nullptr;
    // A failed start leaves null here, which also drops the dead connection.
    Current_ = Start();
    connection = Current_;
  }
  // Outside the lock, because SetDown takes Mutex_ itself.
  if (connection)
    SetDown("");
  else
    FireDownChanged();  // Start said why
  return connection;
}

// Sends one request and blocks until its reply or the host's death. The call is entered in
// InFlight_ before it is sent, so the watchdog and CallWaiting can find it while it blocks.
// Entries are keyed by thread, which holds one call at a time.
std::optional<TMessage> THostClient::Call(TOp op, int32_t index, std::vector<uint8_t> payload, bool mayStart) {
  const auto connection = Connection(mayStart);
  if (!connection) return std::nullopt;
  TMessage request{connection->NextId.fetch_add(1), op, std::move(payload)};
  const int thread = station::CurrentThreadId();
  {
    std::lock_guard lock(InFlightMutex_);
    InFlight_[thread] = TCallInFlight{connection, request.Id, index, Now()};
  }
  std::shared_ptr<TChannel> lane;
  {
    std::lock_guard lock(connection->Mutex);
    // A lane belongs to one call from here until OnLane puts it back, so no other reply can arrive
    // on it.
    if (!connection->Dead && !connection->FreeLanes.empty()) {
      lane = std::move(connection->FreeLanes.back());
      connection->FreeLanes.pop_back();
    }
  }
  auto reply = lane ? OnLane(connection, std::move(lane), request) : Exchange(connection, request, std::nullopt);
  std::lock_guard lock(InFlightMutex_);
  InFlight_.erase(thread);
  return reply;
}

// Needs no entry in Replies, as the lane carries this one exchange. The lane goes back to
// FreeLanes only after a matching reply; on failure it is dropped, and the host is ended.
std::optional<TMessage> THostClient::OnLane(const std::shared_ptr<TConnection>& connection,
                                            std::shared_ptr<TChannel> lane, const TMessage& request) {
  std::string why;
  std::optional<TMessage> reply;
  if (lane->Write(request)) reply = lane->Read(why);
  if (!reply) {
    // The host went: the call returns once the client knows it is down,
    // as on the shared channel.
    connection->Link.End();
    // Ending the host makes the reader thread's Read return, and ReadReplies then sets Dead.
    // Without this wait the caller could get its failure while Down() still looked healthy.
    std::unique_lock lock(connection->Mutex);
    connection->Replied.wait(lock, [&] { return connection->Dead; });
    return std::nullopt;
  }
  if (reply->Id != request.Id || reply->Op != request.Op) {
    connection->Link.End();  // a host that answers out of turn is of no more use
    return std::nullopt;
  }
  std::lock_guard lock(connection->Mutex);
  connection->FreeLanes.push_back(std::move(lane));
  return reply;
}

// Exchange over the shared channel, used by many callers at once. Without a limit it waits until
// the reply or the host's death; with one it may also return empty from a living host.
std::optional<TMessage> THostClient::Exchange(const std::shared_ptr<TConnection>& connection, TMessage request,
                                              std::optional<std::chrono::milliseconds> limit) {
  const uint32_t id = request.Id;
  const auto deadline = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
  {
    // The entry must exist before the request is written: a quick reply would otherwise find no
    // entry and be dropped, and the caller would wait on.
    std::lock_guard lock(connection->Mutex);
    if (connection->Dead) return std::nullopt;
    connection->Replies.emplace(id, std::nullopt);
  }
  std::optional<TMessage> reply;
  if (connection->Link.Channel->Write(request)) {
    std::unique_lock lock(connection->Mutex);
    // A reference into a std::map stays valid while other calls add and erase their own ids.
    const auto& slot = connection->Replies[id];
    const auto answered = [&] { return slot || connection->Dead; };
    if (limit)
      connection->Replied.wait_until(lock, deadline, answered);
    else
      connection->Replied.wait(lock, answered);
    // Copied before the entry is erased. A reply that came before the host died is still returned.
    reply = slot;
  }
  std::lock_guard lock(connection->Mutex);
  connection->Replies.erase(id);
  return reply;
}

// A call counts as frozen when its board was closed after the call began and FrozenAfter has
// passed since. With FrozenAfter at 1000 ms, a call made at 100 and a close at 500, the host is
// ended on the first pass after 1500; a call made at 600 is not counted. Calls with index -1
// belong to no board and are never counted.
void THostClient::WatchForFrozenCalls() {
  std::unique_lock lock(InFlightMutex_);
  while (!StopWatching_) {
    // Sleeps without polling until a board is closed.
    if (ClosesToWatch_ == 0) {
      Closed_.wait(lock, [this] { return StopWatching_ || ClosesToWatch_ > 0; });
      continue;
    }
    // Closed under it, and still pending well after: frozen in the driver.
    const int64_t now = Now();
    bool watching = false;
    std::vector<std::shared_ptr<TConnection>> frozen;
    for (const auto& [thread, call] : InFlight_) {
      const int64_t closedAt = ValidIndex(call.Index) ? ClosedAt_[static_cast<size_t>(call.Index)].load() : 0;
      if (closedAt <= call.CalledAt) continue;
      watching = true;
      if (now - closedAt > std::chrono::nanoseconds(Options_.FrozenAfter).count())
        if (auto connection = call.Connection.lock()) frozen.push_back(std::move(connection));
    }
    // No pending call predates a close, so polling stops. Calls take their start time under this
    // same lock, so a later one cannot slip in with an earlier time.
    if (!watching) ClosesToWatch_ = 0;
    // Hosts are ended without the lock, so other calls can begin and finish meanwhile.
    lock.unlock();
    for (const auto& connection : frozen) connection->Link.End();
    lock.lock();
    // Looks again every 20 ms; only StopWatching_ cuts this short.
    Closed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return StopWatching_; });
  }
}

// Asks the host whether the call that another thread has in flight is asleep in the library. The
// question goes by the shared channel under an id of its own and is not entered in InFlight_; its
// payload names the call asked about. False when that thread has no call.
bool THostClient::CallWaiting(int threadId) {
  TCallInFlight call;
  {
    std::lock_guard lock(InFlightMutex_);
    const auto found = InFlight_.find(threadId);
    if (found == InFlight_.end()) return false;
    call = found->second;
  }
  const auto connection = call.Connection.lock();
  if (!connection) return false;  // that host is gone: the call returns now
  std::vector<uint8_t> payload;
  TWriter(payload).U32(call.Id);
  const auto reply =
      Exchange(connection, TMessage{connection->NextId.fetch_add(1), TOp::opCallWaiting, std::move(payload)},
               Options_.FrozenAfter);
  if (!reply) {
    std::lock_guard lock(connection->Mutex);
    return !connection->Dead;  // no answer from a living host: as if asleep
  }
  TReader in(reply->Payload);
  const uint8_t waiting = in.U8();
  return in.Done() && waiting == 1;
}

// The one call that passes true for mayStart, so detection is what brings a host back after a
// death.
uint32_t THostClient::GetDevices() {
  const auto reply = Call(TOp::opGetDevices, -1, {}, true);
  if (!reply) return 0;  // no host, no boards
  TReader in(reply->Payload);
  const uint32_t mask = in.U32();
  return in.Done() ? mask : 0;
}

int32_t THostClient::GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data) {
  std::vector<uint8_t> payload;
  TWriter out(payload);
  out.U32(offset).U32(size).U8(Nulls({data}));
  // Reads size bytes from data; a null pointer sends only its bit, though size still goes.
  if (data) out.Raw(data, size);
  const auto reply = Call(TOp::opGetDeviceByEEPROMData, -1, std::move(payload));
  if (!reply) return -1;
  TReader in(reply->Payload);
  const int32_t found = in.I32();
  return in.Done() ? found : -1;
}

// The name is asked for only when both name and nameSize are given; otherwise its null bit is set
// and a size of 0 is sent.
uint32_t THostClient::QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name,
                                      uint32_t* dioBytes, uint32_t* counters) {
  const bool wantsName = nameSize && name;
  std::vector<uint8_t> payload;
  TWriter(payload)
      .I32(index)
      .U8(Nulls({pid, wantsName ? name : nullptr, dioBytes, counters}))
      .U32(wantsName ? *nameSize : 0);
  const auto reply = Call(TOp::opQueryDeviceInfo, index, std::move(payload));
  if (!reply) return kBoardGone;
  TReader in(reply->Payload);
  const uint32_t result = in.U32();
  if (reply->Payload.size() == 4) return result;  // refused
  const uint32_t gotPid = in.U32();
  const uint32_t shown = in.U32();
  const uint8_t* text = in.Bytes(shown);
  const uint32_t gotDio = in.U32(), gotCounters = in.U32();
  // The caller's variables are written only after the whole reply has been read, so a malformed
  // one leaves them all untouched.
  if (!in.Done()) return kBoardGone;
  if (pid) *pid = gotPid;
  // Leaves room for the terminator: with *nameSize 8 and a name of 11 characters, 7 are copied and
  // *nameSize becomes 7, the length without the zero. A size of 0 writes nothing.
  if (wantsName && *nameSize > 0) {
    const uint32_t n = std::min(shown, *nameSize - 1);
    std::memcpy(name, text, n);
    name[n] = '\0';
    *nameSize = n;
  }
  if (dioBytes) *dioBytes = gotDio;
  if (counters) *counters = gotCounters;
  return result;
}

namespace {

// The code a reply holds first, or 1617 when there was none to read.
uint32_t Code(const std::optional<TMessage>& reply) {
  if (!reply) return kBoardGone;
  TReader in(reply->Payload);
  const uint32_t code = in.U32();
  return in.Ok() ? code : kBoardGone;
}

}  // namespace

uint32_t THostClient::CloseDevice(int32_t index) {
  if (ValidIndex(index)) {
    // Stamped before the count is raised, so the watchdog finds the time when it wakes, and before
    // this call's own start time, so the close is not taken for a call that was closed under.
    ClosedAt_[static_cast<size_t>(index)] = Now();
    {
      std::lock_guard lock(InFlightMutex_);
      ++ClosesToWatch_;
    }
    Closed_.notify_all();
  }
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index);
  return Code(Call(TOp::opCloseDevice, index, std::move(payload)));
}

uint32_t THostClient::ClearFIFO(int32_t index, uint32_t mode) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U32(mode);
  return Code(Call(TOp::opClearFIFO, index, std::move(payload)));
}

// Null arguments travel as 0 with their bit set, which tells them from a real 0. Nothing is
// written back.
uint32_t THostClient::ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
  std::vector<uint8_t> payload;
  TWriter(payload)
      .I32(index)
      .U8(Nulls({outMask, data, triMask}))
      .U8(outMask ? *outMask : 0)
      .U32(data ? *data : 0)
      .U8(triMask ? *triMask : 0);
  return Code(Call(TOp::opConfigureEx, index, std::move(payload)));
}

uint32_t THostClient::WriteAll(int32_t index, uint32_t* data) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U8(Nulls({data})).U32(data ? *data : 0);
  return Code(Call(TOp::opWriteAll, index, std::move(payload)));
}

uint32_t THostClient::ReadAll(int32_t index, uint32_t* data) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U8(Nulls({data}));
  const auto reply = Call(TOp::opReadAll, index, std::move(payload));
  if (!reply) return kBoardGone;
  TReader in(reply->Payload);
  const uint32_t result = in.U32();
  if (reply->Payload.size() == 4) return result;  // refused
  const uint32_t value = in.U32();
  if (!in.Done()) return kBoardGone;
  // On an error code the caller's value stays as it was.
  if (data && result == 0) *data = value;
  return result;
}

uint32_t THostClient::StreamOpen(int32_t index, int32_t isRead) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).I32(isRead);
  const uint32_t code = Code(Call(TOp::opStreamOpen, index, std::move(payload)));
  // Remembers the direction for StreamFrame: 2 receives, 1 sends, 0 is unknown. A failed open sets
  // it back to 0.
  if (ValidIndex(index)) StreamMode_[static_cast<size_t>(index)] = code == 0 ? (isRead != 0 ? 2 : 1) : 0;
  return code;
}

uint32_t THostClient::StreamClose(int32_t index) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index);
  return Code(Call(TOp::opStreamClose, index, std::move(payload)));
}

uint32_t THostClient::StreamSetClocks(int32_t index, double* receiveHz, double* sendHz) {
  std::vector<uint8_t> payload;
  TWriter(payload)
      .I32(index)
      .U8(Nulls({receiveHz, sendHz}))
      .F64(receiveHz ? *receiveHz : 0)
      .F64(sendHz ? *sendHz : 0);
  const auto reply = Call(TOp::opStreamSetClocks, index, std::move(payload));
  if (!reply) return kBoardGone;
  TReader in(reply->Payload);
  const uint32_t result = in.U32();
  const double receive = in.F64(), send = in.F64();
  // Both clocks are written back from a complete reply whatever its result code; a reply with only
  // a code leaves them alone.
  if (in.Done()) {
    if (receiveHz) *receiveHz = receive;
    if (sendHz) *sendHz = send;
  }
  return result;
}

// Copies words only in the directions the stream may need. For 256 words, a sending stream puts
// 512 bytes in the request, a receiving one puts none and takes data from the reply, and an
// unknown mode allows both.
uint32_t THostClient::StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
  if (bytes) *bytes = 0;  // a call that fails moved nothing
  const int8_t mode = ValidIndex(index) ? StreamMode_[static_cast<size_t>(index)].load() : 0;
  uint8_t flags = 0;
  if (!buffer) flags |= kFrameNullBuffer;
  if (!bytes) flags |= kFrameNullBytes;
  // A stream opened here says which way the words go; otherwise both ways.
  const bool sends = buffer && mode != 2 && words <= kMaxFrameWords;
  // A count above kMaxFrameWords still goes to the host, but without the words.
  if (sends) flags |= kFrameSends;
  if (buffer && mode != 1) flags |= kFrameReceives;
  std::vector<uint8_t> payload;
  TWriter out(payload);
  out.I32(index).U32(words).U8(flags);
  if (sends) out.Raw(buffer, size_t{words} * 2);
  const auto reply = Call(TOp::opStreamFrame, index, std::move(payload));
  if (!reply) return kBoardGone;
  TReader in(reply->Payload);
  const uint32_t result = in.U32();
  if (reply->Payload.size() == 4) return result;  // refused
  const uint32_t moved = in.U32();
  const uint32_t back = in.U32();
  // Never past the caller's buffer, whatever the reply says.
  const uint8_t* data = back <= size_t{words} * 2 ? in.Bytes(back) : nullptr;
  if (!in.Done()) return kBoardGone;
  if (buffer && back > 0) std::memcpy(buffer, data, back);
  // Taken from the host's own count, apart from how many bytes came back: a send can move words
  // and return none.
  if (bytes) *bytes = moved;
  return result;
}

}  // namespace host
