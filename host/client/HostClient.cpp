/*
 * Forwards each device call as a message to a host process and waits for its answer. A public call
 * packs its arguments and gives them to Call, which gets a connection, notes the call in InFlight_
 * and sends it on a free lane, or through Exchange on the shared channel when no lane is free. A
 * reader thread per connection hands shared-channel replies to their waiters and, once the host
 * ends, records why before releasing them. A watchdog thread ends a host whose call outlasts its
 * limit. Where locks nest, Mutex_ is taken before InFlightMutex_ or a connection's Mutex.
 */
#include "client/HostClient.h"

#include <algorithm>
#include <cstring>

#include "platform/ThreadState.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using station::TDeviceDown;
using TWhy = station::TDeviceDown::TWhy;
using torvel::ValidIndex;

// What a device call returns when no host answered it, so callers see the same code as for a
// removed board.
constexpr uint32_t kBoardGone = torvel::kErrorDeviceRemoved;

// Call times and close times are compared with each other, so both must come from this one steady
// clock.
int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

int64_t Nanoseconds(std::chrono::milliseconds span) { return std::chrono::nanoseconds(span).count(); }

// Sets bit i when the i-th pointer is null: for four pointers with the second and fourth null it
// gives 2 + 8 = 10. The order of the list is part of the message, and a byte has room for eight.
uint8_t Nulls(std::initializer_list<const void*> pointers) {
  uint8_t bits = 0, bit = 1;
  for (const void* p : pointers) {
    if (!p) bits |= bit;
    bit = static_cast<uint8_t>(bit << 1);
  }
  return bits;
}

// What a message names a call by.
std::string CallName(TOp op) { return op == TOp::opHello ? "its greeting" : OpName(op); }

}  // namespace

// One run of one host. Shared by Current_, its reader thread and the calls using it, so a call
// that began on a dying host can still finish its wait here after Current_ has moved on.
struct THostClient::TConnection {
  THostLink Link;
  Clock::time_point StartedAt = Clock::now();
  struct TPending {
    TOp Op = TOp::opHello;
    int32_t Index = -1;
    // Empty until the reader stores the answer; a second answer to the same request breaks the
    // protocol.
    std::optional<TMessage> Reply;
  };
  std::mutex Mutex;  // guards Replies, FreeLanes, Dead and EndedFor
  // One condition for all waiters, signalled on each reply and on death, so each waiter must test
  // its own predicate.
  std::condition_variable Replied;
  std::map<uint32_t, TPending> Replies;              // of the calls in flight on the shared channel
  std::vector<std::shared_ptr<TChannel>> FreeLanes;  // the lanes no call holds
  // Set last when a host ends, after Down_ is up to date; the waiters rely on that order.
  bool Dead = false;
  std::optional<TDeviceDown> EndedFor;  // why the client ended it, when it did
  std::atomic<uint32_t> NextId{1};
};

// Starts no host: that waits for the first call. The watchdog is started in the body, once the
// members it reads are initialised.
THostClient::THostClient(TStart start, THostClientOptions options) : Start_(std::move(start)), Options_(options) {
  Watchdog_ = std::thread([this] { WatchForFrozenCalls(); });
}

// The watchdog goes first, then the host is ended so that its reader's blocked Read returns, and
// only then are the readers joined. Joining before ending the host could wait forever.
THostClient::~THostClient() {
  {
    std::lock_guard lock(InFlightMutex_);
    // Set under the mutex, so the watchdog cannot miss the notification between testing the flag
    // and going to sleep.
    StopWatching_ = true;
  }
  StopWatchingChanged_.notify_all();
  Watchdog_.join();
  std::vector<std::thread> readers;
  {
    std::lock_guard lock(Mutex_);
    if (Current_) Current_->Link.End();
    // Moved out so the joins happen without Mutex_, which ReadReplies takes on its way out.
    readers.swap(Readers_);
  }
  for (std::thread& reader : readers) reader.join();
}

// Calls the listener only on a change, and after releasing Mutex_, so a listener may call Down()
// without deadlock.
void THostClient::SetDown(const TDeviceDown& down) {
  {
    std::lock_guard lock(Mutex_);
    if (Down_ == down) return;
    Down_ = down;
  }
  FireDownChanged();
}

// The listener runs with DownChangedMutex_ held, so it must not call SetDownChanged itself.
void THostClient::FireDownChanged() {
  std::lock_guard lock(DownChangedMutex_);
  if (DownChanged_) DownChanged_();
}

TDeviceDown THostClient::Down() const {
  std::lock_guard lock(Mutex_);
  return Down_;
}

// Counts hosts that got past the greeting and then ended; a failed start is not among them.
uint64_t THostClient::Ends() const {
  std::lock_guard lock(Mutex_);
  return Ends_;
}

// Waits for a running listener to return, so the old one is no longer in use once this is back.
void THostClient::SetDownChanged(std::function<void()> changed) {
  std::lock_guard lock(DownChangedMutex_);
  DownChanged_ = std::move(changed);
}

// Counts attempts, including those that failed.
int THostClient::Starts() const {
  std::lock_guard lock(Mutex_);
  return Started_;
}

// Gives no reason of its own, so the reader reports the end by how the process ended.
void THostClient::EndHost() {
  std::shared_ptr<TConnection> connection;
  {
    std::lock_guard lock(Mutex_);
    connection = Current_;
  }
  if (connection) connection->Link.End();
}

// Must be called without the connection's Mutex, which it locks itself.
void THostClient::EndFor(const std::shared_ptr<TConnection>& connection, TDeviceDown why) {
  {
    std::lock_guard lock(connection->Mutex);
    // The first reason stands: the end it caused may set off others.
    if (connection->Dead || connection->EndedFor) return;
    // Stored before the host is ended: the end wakes the reader, which then looks here for the
    // reason.
    connection->EndedFor = std::move(why);
  }
  connection->Link.End();
}

void THostClient::BrokeProtocol(const std::shared_ptr<TConnection>& connection, TOp op, int32_t index,
                                const std::string& how) {
  EndFor(connection, TDeviceDown::OfCall(TWhy::dwBrokeProtocol, OpName(op), index, 0, how));
}

// Starts a host and greets it; Mutex_ is held.
std::shared_ptr<THostClient::TConnection> THostClient::Start() {
  // Counted before the outcome is known, so a first start that fails still uses up the free start
  // Connection grants when this is zero.
  ++Started_;
  std::string why;
  auto link = Start_(why);
  auto backOff = [this] {
    // From zero the clamp lifts the wait to FirstBackOff, and then it doubles. With limits of 100
    // ms and 1 s, say, the waits run 100, 200, 400, 800, 1000, 1000 ms.
    BackOff_ = std::clamp(BackOff_ * 2, Options_.FirstBackOff, Options_.MaxBackOff);
    NextStartAt_ = Clock::now() + BackOff_;
  };
  if (!link) {
    Down_ = TDeviceDown::Because(TWhy::dwNotStarted, "the device host could not be started: " + why);
    backOff();
    return nullptr;
  }
  auto connection = std::make_shared<TConnection>();
  connection->Link = std::move(*link);
  // The greeting is bounded like a call: a host that says nothing is ended.
  const int thread = station::CurrentThreadId();
  {
    std::lock_guard lock(InFlightMutex_);
    // Lets the watchdog end a silent host. That works while Mutex_ is held here because the
    // watchdog needs only InFlightMutex_ and the connection's own. Index -1 keeps close times out
    // of the check.
    InFlight_[thread] = TCallInFlight{connection, 0, TOp::opHello, -1, Now(), Options_.Limits.UsbCall};
  }
  std::optional<TMessage> reply;
  // Read directly on this thread, as the connection has no reader yet.
  if (connection->Link.Channel->Write(MakeHello(kProtocolVersion))) reply = connection->Link.Channel->Read(why);
  {
    std::lock_guard lock(InFlightMutex_);
    InFlight_.erase(thread);
  }
  const std::optional<uint32_t> version = reply ? HelloVersion(*reply) : std::nullopt;
  const uint32_t spoken = version.value_or(0);
  if (!version || spoken != kProtocolVersion) {
    connection->Link.End();
    connection->Link.Channel->Shutdown();
    std::optional<TDeviceDown> endedFor;
    {
      std::lock_guard lock(connection->Mutex);
      endedFor = connection->EndedFor;
    }
    // A host the watchdog ended for its silence is reported with that reason, ahead of the general
    // one of a failed greeting.
    if (endedFor)
      Down_ = *endedFor;
    else if (!version)
      Down_ = TDeviceDown::Because(TWhy::dwNotStarted,
                                   "the device host did not answer as one (" + connection->Link.HowItEnded() + ")");
    else
      Down_ = TDeviceDown::Because(TWhy::dwNotStarted, "the device host speaks protocol " + std::to_string(spoken) +
                                                           "; this station speaks " + std::to_string(kProtocolVersion));
    backOff();
    return nullptr;
  }
  connection->FreeLanes = connection->Link.Lanes;
  // Started only after the greeting has been read, so the two never compete for the channel.
  // Readers_ is guarded by the Mutex_ the caller holds.
  Readers_.emplace_back([this, connection] { ReadReplies(connection); });
  return connection;
}

// Runs on the connection's own thread until the channel gives no more or the host breaks the
// protocol. Either way it falls through to the closing steps, which must run once for each
// connection, since calls wait for the Dead they set.
void THostClient::ReadReplies(const std::shared_ptr<TConnection>& connection) {
  std::string why;
  while (auto reply = connection->Link.Channel->Read(why)) {
    std::unique_lock lock(connection->Mutex);
    const auto pending = connection->Replies.find(reply->Id);
    if (pending == connection->Replies.end() || pending->second.Reply) {
      // Released first because BrokeProtocol locks the same mutex through EndFor.
      lock.unlock();
      BrokeProtocol(connection, reply->Op, -1,
                    "a reply to no call in flight (request " + std::to_string(reply->Id) + ")");
      break;
    }
    // A copy, since the entry may be erased once the lock is released below.
    const TConnection::TPending asked = pending->second;
    // A refusal may answer any operation; otherwise the reply must name the one asked.
    if (reply->Op != asked.Op && reply->Op != TOp::opRefused) {
      lock.unlock();
      BrokeProtocol(connection, asked.Op, asked.Index,
                    std::string("a reply of ") + OpName(reply->Op) + " to " + OpName(asked.Op));
      break;
    }
    pending->second.Reply = std::move(*reply);
    connection->Replied.notify_all();
  }
  // Bytes that are not a message are a host that can no longer be trusted.
  if (!why.empty() && why != "the channel ended") BrokeProtocol(connection, TOp::opHello, -1, why);

  // The host is gone. It is said first, then every call in flight returns:
  // a caller that got 1617 finds the host down, and its next detection
  // tick starts another.
  connection->Link.End();
  const std::string ended = connection->Link.HowItEnded();
  std::optional<TDeviceDown> endedFor;
  {
    std::lock_guard lock(connection->Mutex);
    endedFor = connection->EndedFor;
  }
  {
    std::lock_guard lock(Mutex_);
    // A host that dies soon after it started waits longer each time before
    // the next; one that ran a good while is started again at once.
    if (Clock::now() - connection->StartedAt >= Options_.MaxBackOff)
      BackOff_ = {};
    else
      BackOff_ = std::clamp(BackOff_ * 2, Options_.FirstBackOff, Options_.MaxBackOff);
    NextStartAt_ = Clock::now() + BackOff_;
    // Raised before Dead releases the waiters, so a caller whose call failed with this host
    // already sees the new count.
    ++Ends_;
  }
  // A reason given by EndFor wins over the bare way the process ended, which would only show the
  // kill.
  SetDown(endedFor ? *endedFor : TDeviceDown::Because(TWhy::dwEnded, ended));
  {
    std::lock_guard lock(connection->Mutex);
    // From here Connection stops handing this one out and may start another.
    connection->Dead = true;
  }
  connection->Replied.notify_all();
}

// Gives the living connection, a new one when a start is allowed and due, or null. After one host
// has died, a call with mayStart false gets null at once, while one with mayStart true starts the
// next host as soon as NextStartAt_ has passed.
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
    // Done under Mutex_, so callers arriving together wait for one start instead of each making
    // their own. A failure leaves Current_ null.
    Current_ = Start();
    connection = Current_;
  }
  // Mutex_ must be free here, as SetDown locks it. After a failure Start has already written
  // Down_, so SetDown would see no change and stay silent; the listener is called directly
  // instead.
  if (connection)
    SetDown({});
  else
    FireDownChanged();  // Start said why
  return connection;
}

// Answered means parse accepted the payload and nothing was left over; refused means refusedCode
// holds the host's code; gone covers no host, a host that died and a reply that made no sense.
// parse runs on the calling thread before this returns, so it may capture the caller's locals by
// reference.
THostClient::TOutcome THostClient::Call(TOp op, int32_t index, uint32_t words, std::vector<uint8_t> payload,
                                        const TParse& parse, uint32_t& refusedCode, bool mayStart) {
  const auto connection = Connection(mayStart);
  if (!connection) return TOutcome::oGone;
  TMessage request{connection->NextId.fetch_add(1), op, std::move(payload)};
  const int thread = station::CurrentThreadId();
  // A frame's limit depends on its number of words; the other calls share one limit.
  const auto limit = op == TOp::opStreamFrame ? Options_.Limits.Frame(words) : Options_.Limits.UsbCall;
  {
    std::lock_guard lock(InFlightMutex_);
    // One entry a thread is enough, because a call blocks its thread until it is over.
    InFlight_[thread] = TCallInFlight{connection, request.Id, op, index, Now(), limit};
  }
  std::shared_ptr<TChannel> lane;
  {
    std::lock_guard lock(connection->Mutex);
    // A lane taken here belongs to this call alone until OnLane puts it back.
    if (!connection->Dead && !connection->FreeLanes.empty()) {
      lane = std::move(connection->FreeLanes.back());
      connection->FreeLanes.pop_back();
    }
  }
  const auto reply = lane ? OnLane(connection, std::move(lane), request) : Exchange(connection, request, std::nullopt);
  {
    std::lock_guard lock(InFlightMutex_);
    InFlight_.erase(thread);
  }
  if (!reply) return TOutcome::oGone;
  TReader in(reply->Payload);
  // A refusal is one code and nothing else; one with bytes left over falls through to the protocol
  // breach below.
  if (reply->Op == TOp::opRefused) {
    refusedCode = in.U32();
    if (in.Done()) return TOutcome::oRefused;
  } else if (parse(in) && in.Done()) {
    return TOutcome::oAnswered;
  }
  BrokeProtocol(connection, op, index,
                "a reply to " + std::string(OpName(op)) + " of " + std::to_string(reply->Payload.size()) +
                    " bytes, not its answer");
  // Its calls return once the client knows it is down, as for any death.
  std::unique_lock lock(connection->Mutex);
  connection->Replied.wait(lock, [&] { return connection->Dead; });
  return TOutcome::oGone;
}

// The calling thread writes and reads the lane itself, with no reader between, so the next message
// must be the answer to this request. The lane returns to FreeLanes only after a matching reply.
// On failure it waits for the reader thread to set Dead, so it must never run on that thread.
std::optional<TMessage> THostClient::OnLane(const std::shared_ptr<TConnection>& connection,
                                            std::shared_ptr<TChannel> lane, const TMessage& request) {
  std::string why;
  std::optional<TMessage> reply;
  if (lane->Write(request)) reply = lane->Read(why);
  if (reply && (reply->Id != request.Id || (reply->Op != request.Op && reply->Op != TOp::opRefused))) {
    BrokeProtocol(connection, request.Op, -1,
                  std::string("a reply of ") + OpName(reply->Op) + " (request " + std::to_string(reply->Id) + ") to " +
                      OpName(request.Op) + " (request " + std::to_string(request.Id) + ")");
    reply.reset();
  } else if (!reply && !why.empty() && why != "the channel ended") {
    BrokeProtocol(connection, request.Op, -1, why);
  }
  if (!reply) {
    // The host went, or was ended: the call returns once the client knows
    // it is down, as on the shared channel.
    connection->Link.End();
    std::unique_lock lock(connection->Mutex);
    connection->Replied.wait(lock, [&] { return connection->Dead; });
    return std::nullopt;
  }
  std::lock_guard lock(connection->Mutex);
  connection->FreeLanes.push_back(std::move(lane));
  return reply;
}

// Sends on the shared channel and waits for the reader to fill in the reply. Without a limit only
// a reply or the host's death ends the wait. Null means dead, not written or out of time.
std::optional<TMessage> THostClient::Exchange(const std::shared_ptr<TConnection>& connection, TMessage request,
                                              std::optional<std::chrono::milliseconds> limit) {
  const uint32_t id = request.Id;
  const auto deadline = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
  {
    std::lock_guard lock(connection->Mutex);
    if (connection->Dead) return std::nullopt;
    // Entered before the write, or a quick reply would find no call to belong to and end the host.
    connection->Replies.emplace(id, TConnection::TPending{request.Op, -1, std::nullopt});
  }
  std::optional<TMessage> reply;
  if (connection->Link.Channel->Write(request)) {
    std::unique_lock lock(connection->Mutex);
    // The reference stays good while the lock is dropped in the wait: other calls adding or
    // erasing entries do not move a std::map's elements.
    const auto& pending = connection->Replies[id];
    const auto answered = [&] { return pending.Reply || connection->Dead; };
    if (limit)
      connection->Replied.wait_until(lock, deadline, answered);
    else
      connection->Replied.wait(lock, answered);
    // Copied before the entry is erased. A reply that arrived ahead of the host's death is still
    // returned.
    reply = pending.Reply;
  }
  std::lock_guard lock(connection->Mutex);
  connection->Replies.erase(id);
  return reply;
}

// The pause between looks is an eighth of the shorter limit, kept within 5 to 250 ms: limits of 2
// s and 1 s give 125 ms, while 4 s for both would give 500 and is cut to 250.
void THostClient::WatchForFrozenCalls() {
  // Several looks a limit: a frozen call is ended within an eighth of its
  // limit of passing it.
  const auto period = std::clamp(std::min(Options_.Limits.UsbCall, Options_.FrozenAfter) / 8,
                                 std::chrono::milliseconds(5), std::chrono::milliseconds(250));
  std::unique_lock lock(InFlightMutex_);
  while (!StopWatching_) {
    const int64_t now = Now();
    // Gathered under the lock but ended after it is released, so ending a host does not hold up
    // calls coming and going. The shared pointers keep the connections alive meanwhile.
    std::vector<std::pair<std::shared_ptr<TConnection>, TDeviceDown>> ending;
    for (const auto& [thread, call] : InFlight_) {
      auto connection = call.Connection.lock();
      if (!connection) continue;
      // Closed under it, and still pending well after: frozen in the
      // driver. Or simply in flight past its limit.
      const int64_t closedAt = ValidIndex(call.Index) ? ClosedAt_[static_cast<size_t>(call.Index)].load() : 0;
      // Only a close made after the call began counts. With FrozenAfter at 1 s, a call made at 10
      // s on a device closed at 12 s is frozen once the clock passes 13 s, whatever its own limit.
      if (closedAt > call.CalledAt && now - closedAt > Nanoseconds(Options_.FrozenAfter))
        ending.emplace_back(std::move(connection), TDeviceDown::OfCall(TWhy::dwFrozenAfterClose, CallName(call.Op),
                                                                       call.Index, Options_.FrozenAfter.count()));
      else if (now - call.CalledAt > Nanoseconds(call.Limit))
        ending.emplace_back(std::move(connection), TDeviceDown::OfCall(TWhy::dwCallTimedOut, CallName(call.Op),
                                                                       call.Index, call.Limit.count()));
    }
    lock.unlock();
    for (const auto& [connection, why] : ending) EndFor(connection, why);
    lock.lock();
    // The destructor's notification cuts this pause short.
    StopWatchingChanged_.wait_for(lock, period, [this] { return StopWatching_; });
  }
}

// Asks the host, on the shared channel, whether the given thread's call is waiting in the library.
// The question is not noted in InFlight_, so it has its own limit and leaves the entry it asks
// about alone. False when that thread has no call in flight.
bool THostClient::CallWaiting(int threadId) {
  TCallInFlight call;
  {
    std::lock_guard lock(InFlightMutex_);
    const auto found = InFlight_.find(threadId);
    if (found == InFlight_.end()) return false;
    // Copied so the lock is not held during the exchange, which may last as long as FrozenAfter.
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
  return reply->Op == TOp::opCallWaiting && in.Done() && waiting == 1;
}

// --- The twelve calls --------------------------------------------------------------
// Each reads its answer's fields, and gives them to its caller only once
// they have been found to be the whole answer.

uint32_t THostClient::GetDevices() {
  // Asks with mayStart true, which makes this the call that brings a host back after a death.
  uint32_t mask = 0, refused = 0;
  const auto outcome = Call(
      TOp::opGetDevices, -1, 0, {}, [&](TReader& in) { return (mask = in.U32(), in.Done()); }, refused, true);
  return outcome == TOutcome::oAnswered ? mask : 0;  // no host, no boards
}

int32_t THostClient::GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data) {
  std::vector<uint8_t> payload;
  TWriter out(payload);
  out.U32(offset).U32(size).U8(Nulls({data}));
  // No more bytes than a lookup may hold, whatever `size` says: the host
  // refuses a longer one before it reads its bytes.
  if (data && size <= kMaxEepromBytes) out.Raw(data, size);
  int32_t found = -1;
  uint32_t refused = 0;
  const auto outcome = Call(
      TOp::opGetDeviceByEEPROMData, -1, 0, std::move(payload),
      [&](TReader& in) { return (found = in.I32(), in.Done()); }, refused);
  // What the library gives for a lookup it cannot make: no such board.
  return outcome == TOutcome::oAnswered ? found : -1;
}

// On entry *nameSize is the room in name, on return the length without the terminator. The name is
// asked for only when both pointers are given. Without a complete answer no output is touched.
uint32_t THostClient::QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                                      uint32_t* counters) {
  const bool wantsName = nameSize && name;
  const uint32_t capacity = wantsName ? *nameSize : 0;
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U8(Nulls({pid, wantsName ? name : nullptr, dioBytes, counters})).U32(capacity);
  uint32_t result = 0, refused = 0;
  const auto outcome = Call(
      TOp::opQueryDeviceInfo, index, 0, std::move(payload),
      [&](TReader& in) {
        result = in.U32();
        const uint32_t gotPid = in.U32();
        const uint32_t shown = in.U32();
        const uint8_t* text = shown <= capacity ? in.Bytes(shown) : nullptr;
        const uint32_t gotDio = in.U32(), gotCounters = in.U32();
        if (!in.Done() || shown > capacity) return false;  // never past the caller's buffer
        if (pid) *pid = gotPid;
        if (wantsName && capacity > 0) {
          // Leaves room for the terminator: with a capacity of 16 and 16 bytes shown, 15 are
          // copied, name[15] becomes zero and *nameSize is 15. With no capacity nothing is written
          // at all.
          const uint32_t n = std::min(shown, capacity - 1);
          if (n > 0) std::memcpy(name, text, n);
          name[n] = '\0';
          *nameSize = n;
        }
        if (dioBytes) *dioBytes = gotDio;
        if (counters) *counters = gotCounters;
        return true;
      },
      refused);
  if (outcome == TOutcome::oRefused) return refused;
  return outcome == TOutcome::oAnswered ? result : kBoardGone;
}

// For calls whose whole answer is one code. A refusal's code is returned just as the library's own
// would be.
uint32_t THostClient::CodeCall(TOp op, int32_t index, std::vector<uint8_t> payload) {
  uint32_t code = 0, refused = 0;
  const auto outcome = Call(
      op, index, 0, std::move(payload), [&](TReader& in) { return (code = in.U32(), in.Done()); }, refused);
  if (outcome == TOutcome::oRefused) return refused;
  return outcome == TOutcome::oAnswered ? code : kBoardGone;
}

uint32_t THostClient::CloseDevice(int32_t index) {
  // Noted before sending, so other calls pending on the device are timed even if the close itself
  // blocks. The close's own start time is taken later, in Call, so it does not count as closed
  // under itself.
  if (ValidIndex(index)) ClosedAt_[static_cast<size_t>(index)] = Now();
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index);
  return CodeCall(TOp::opCloseDevice, index, std::move(payload));
}

uint32_t THostClient::ClearFIFO(int32_t index, uint32_t mode) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U32(mode);
  return CodeCall(TOp::opClearFIFO, index, std::move(payload));
}

// A null argument travels as zero with its bit set, so the message keeps one shape and the host
// can tell a null from a real zero.
uint32_t THostClient::ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
  std::vector<uint8_t> payload;
  TWriter(payload)
      .I32(index)
      .U8(Nulls({outMask, data, triMask}))
      .U8(outMask ? *outMask : 0)
      .U32(data ? *data : 0)
      .U8(triMask ? *triMask : 0);
  return CodeCall(TOp::opConfigureEx, index, std::move(payload));
}

uint32_t THostClient::WriteAll(int32_t index, uint32_t* data) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U8(Nulls({data})).U32(data ? *data : 0);
  return CodeCall(TOp::opWriteAll, index, std::move(payload));
}

uint32_t THostClient::ReadAll(int32_t index, uint32_t* data) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U8(Nulls({data}));
  uint32_t result = 0, refused = 0;
  const auto outcome = Call(
      TOp::opReadAll, index, 0, std::move(payload),
      [&](TReader& in) {
        result = in.U32();
        const uint32_t value = in.U32();
        if (!in.Done()) return false;
        // The caller's value stays as it was unless the read succeeded.
        if (data && result == torvel::kSuccess) *data = value;
        return true;
      },
      refused);
  if (outcome == TOutcome::oRefused) return refused;
  return outcome == TOutcome::oAnswered ? result : kBoardGone;
}

uint32_t THostClient::StreamOpen(int32_t index, int32_t isRead) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).I32(isRead);
  const uint32_t code = CodeCall(TOp::opStreamOpen, index, std::move(payload));
  // Remembers the direction for StreamFrame: 2 for reading, 1 for writing, 0 when the open failed
  // and the direction is unknown.
  if (ValidIndex(index)) StreamMode_[static_cast<size_t>(index)] = code == 0 ? (isRead != 0 ? 2 : 1) : 0;
  return code;
}

uint32_t THostClient::StreamClose(int32_t index) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index);
  return CodeCall(TOp::opStreamClose, index, std::move(payload));
}

// Both clocks go both ways: the caller's values are sent and then replaced by those in the answer,
// whatever its result code.
uint32_t THostClient::StreamSetClocks(int32_t index, double* receiveHz, double* sendHz) {
  std::vector<uint8_t> payload;
  TWriter(payload).I32(index).U8(Nulls({receiveHz, sendHz})).F64(receiveHz ? *receiveHz : 0).F64(sendHz ? *sendHz : 0);
  uint32_t result = 0, refused = 0;
  const auto outcome = Call(
      TOp::opStreamSetClocks, index, 0, std::move(payload),
      [&](TReader& in) {
        result = in.U32();
        const double receive = in.F64(), send = in.F64();
        if (!in.Done()) return false;
        if (receiveHz) *receiveHz = receive;
        if (sendHz) *sendHz = send;
        return true;
      },
      refused);
  if (outcome == TOutcome::oRefused) return refused;
  return outcome == TOutcome::oAnswered ? result : kBoardGone;
}

uint32_t THostClient::StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
  if (bytes) *bytes = 0;  // a call that fails moved nothing
  const int8_t mode = ValidIndex(index) ? StreamMode_[static_cast<size_t>(index)].load() : 0;
  uint8_t flags = 0;
  if (!buffer) flags |= kFrameNullBuffer;
  if (!bytes) flags |= kFrameNullBytes;
  // A stream opened here says which way the words go; otherwise both ways.
  const bool sends = buffer && mode != 2 && words <= kMaxFrameWords;
  // Opened for writing, 1024 words go out as 2048 bytes and none may come back; opened for
  // reading, it is the reverse. With mode 0 both are allowed. Above kMaxFrameWords no words are
  // sent.
  const bool receives = buffer && mode != 1;
  if (sends) flags |= kFrameSends;
  if (receives) flags |= kFrameReceives;
  std::vector<uint8_t> payload;
  TWriter out(payload);
  out.I32(index).U32(words).U8(flags);
  // Widened before doubling, so the byte count is worked out in size_t.
  if (sends) out.Raw(buffer, size_t{words} * 2);
  uint32_t result = 0, refused = 0;
  const auto outcome = Call(
      TOp::opStreamFrame, index, words, std::move(payload),
      [&](TReader& in) {
        result = in.U32();
        const uint32_t moved = in.U32();
        const uint32_t back = in.U32();
        // Never past the caller's buffer, and words only where they were
        // asked for.
        const uint32_t room = receives ? std::min<uint64_t>(uint64_t{words} * 2, UINT32_MAX) : 0;
        // For 1024 words received the room is 2048, so a reply claiming 2050 is not read and the
        // next line rejects it. The room is worked out in 64 bits and capped, since 0x80000000
        // words doubled would wrap to zero in 32.
        const uint8_t* data = back <= room ? in.Bytes(back) : nullptr;
        if (!in.Done() || back > room) return false;
        // A null buffer has no room, so bytes coming back here imply a real one.
        if (back > 0) std::memcpy(buffer, data, back);
        if (bytes) *bytes = moved;
        return true;
      },
      refused);
  if (outcome == TOutcome::oRefused) return refused;
  return outcome == TOutcome::oAnswered ? result : kBoardGone;
}

}  // namespace host
