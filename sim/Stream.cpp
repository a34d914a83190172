#include "Stream.h"

#include <algorithm>
#include <functional>

namespace sim {

namespace {

// Waits until `ready` holds, counted as a blocked call of the board so that
// tests can see when a call has stopped making progress.
// A slowed call waits out its delay the same way, `limit` being the delay.
void WaitBlocked(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board,
                 const std::function<bool()>& ready,
                 std::chrono::microseconds limit = std::chrono::microseconds::max()) {
  if (ready()) return;
  board.Waiters.push_back(&ready);
  bench.AllWaiters.push_back(&ready);
  bench.Changed.notify_all();
  if (limit == std::chrono::microseconds::max())
    bench.Changed.wait(lock, ready);
  else
    bench.Changed.wait_for(lock, limit, ready);
  std::erase(board.Waiters, &ready);
  std::erase(bench.AllWaiters, &ready);
}

}  // namespace

void WaitForThaw(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board) {
  const uint64_t thaws = board.Thaws;
  WaitBlocked(bench, lock, board, [&] { return board.Thaws != thaws; });
}

void WaitForUnboundThaw(TBench& bench, std::unique_lock<std::mutex>& lock) {
  const uint64_t thaws = bench.UnboundThaws;
  const std::function<bool()> ready = [&] { return bench.UnboundThaws != thaws; };
  bench.AllWaiters.push_back(&ready);
  bench.Changed.notify_all();
  bench.Changed.wait(lock, ready);
  std::erase(bench.AllWaiters, &ready);
}

namespace {

// A send returns once every word has entered the path; room appears as the
// receiving host reads.
uint32_t Send(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board, uint64_t epoch,
              const uint16_t* buffer, uint32_t words, uint32_t* bytes) {
  auto released = [&] { return board.Removed || board.Epoch != epoch; };
  uint32_t sent = 0;
  while (true) {
    const size_t capacity = board.OutboundCapacity();
    const size_t room = capacity - std::min(capacity, board.Outbound.size());
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(room, words - sent));
    board.Outbound.insert(board.Outbound.end(), buffer + sent, buffer + sent + count);
    sent += count;
    *bytes = sent * 2;
    bench.Pump();
    bench.Changed.notify_all();
    if (sent == words) return kSuccess;
    WaitBlocked(bench, lock, board, [&] { return released() || board.Outbound.size() < board.OutboundCapacity(); });
    if (released()) return board.Removed ? kErrDeviceRemoved : kErrOperationAborted;
  }
}

// A receive returns once its words are there, or as many as a short-receive
// fault allows.
uint32_t Receive(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board, uint64_t epoch, uint16_t* buffer,
                 uint32_t words, uint32_t* bytes) {
  auto released = [&] { return board.Removed || board.Epoch != epoch; };
  uint32_t want = words;
  if (board.ShortReceiveTimes != 0) {
    want = std::min(want, std::max(1u, board.ShortReceiveBytes / 2));
    if (board.ShortReceiveTimes > 0) --board.ShortReceiveTimes;
  }
  uint32_t got = 0;
  while (true) {
    bench.Pump();
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(board.Inbound.size(), want - got));
    for (uint32_t i = 0; i < count; ++i) {
      buffer[got + i] = board.Deliver(board.Inbound.front());
      board.Inbound.pop_front();
    }
    got += count;
    *bytes = got * 2;
    bench.Pump();
    bench.Changed.notify_all();
    if (got == want) {
      *bytes += board.OverReportedBytes;
      return kSuccess;
    }
    WaitBlocked(bench, lock, board, [&] { return released() || !board.Inbound.empty(); });
    if (released()) return board.Removed ? kErrDeviceRemoved : kErrOperationAborted;
  }
}

}  // namespace

uint32_t StreamFrameLocked(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board, uint32_t words,
                           uint16_t* buffer, uint32_t* bytes) {
  TSimBoard& b = board;
  if (b.FreezeCalls > 0) {
    // A driver that has locked up: no close, no unplug releases the call.
    --b.FreezeCalls;
    WaitForThaw(bench, lock, b);
    if (b.Removed) return kErrDeviceRemoved;
  }
  if (b.Mode == TStreamMode::smClosed) return kErrNotReady;
  const uint64_t epoch = b.Epoch;
  auto released = [&] { return b.Removed || b.Epoch != epoch; };
  auto releasedCode = [&] { return b.Removed ? kErrDeviceRemoved : kErrOperationAborted; };
  if (b.SlowCall.count() > 0) WaitBlocked(bench, lock, b, released, b.SlowCall);
  if (b.Stalled) WaitBlocked(bench, lock, b, [&] { return released() || !b.Stalled; });
  if (released()) return releasedCode();

  if (b.Mode == TStreamMode::smSend) return Send(bench, lock, b, epoch, buffer, words, bytes);
  return Receive(bench, lock, b, epoch, buffer, words, bytes);
}

}  // namespace sim
