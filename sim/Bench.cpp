/*
 * Keeps the simulated boards in their slots and applies planned faults to the calls made on them.
 * A board call passes through Enter, which hands back either the board or an error code, then acts
 * on the board, and ends in Finish, which moves words along the cable, wakes waiters and records
 * the trace. All of this relies on the caller holding the bench mutex, since nothing here locks
 * it.
 */
#include "Bench.h"
#include "Stream.h"

#include <algorithm>

namespace sim {

namespace {

void RemoveBoard(TSimBoard& board) {
  board.Removed = true;
  board.ClearFifo();
  CloseStream(board);
}

// Moves what the receiver can take from the sender's outbound words into its
// inbound ones. Data crosses only while exactly one end generates the clock;
// a receiver whose host stream is closed keeps filling.
void Flow(TSimBoard& sender, TSimBoard& receiver) {
  if (sender.Outbound.empty() || receiver.Mode == TStreamMode::smSend) return;
  const bool senderClocks = sender.SendHz != 0;
  const bool receiverClocks = receiver.ReceiveHz != 0;
  if (senderClocks == receiverClocks) return;
  const size_t capacity = receiver.InboundCapacity();
  // The min keeps the unsigned subtraction from wrapping: with a capacity of 100 and 120 words
  // already inbound, the room is 0, not a huge number.
  const size_t room = capacity - std::min(capacity, receiver.Inbound.size());
  const size_t count = std::min(room, sender.Outbound.size());
  if (count == 0) return;
  auto first = sender.Outbound.begin();
  auto last = first + static_cast<std::ptrdiff_t>(count);
  receiver.Inbound.insert(receiver.Inbound.end(), first, last);
  sender.Outbound.erase(first, last);
}

}  // namespace

uint32_t FifoBytesFromPid(uint32_t pid) { return pid == 0x800C ? 128 * 1024 : 8 * 1024; }

// The trailing 0 is the FIFO size, which Plug then derives from the pid.
TBoardSpec ReferenceBoard(uint32_t pid) { return {pid, kReferenceMarker, 0}; }
TBoardSpec TestBoard(uint32_t pid) { return {pid, {}, 0}; }

bool ValidIndex(int32_t index) { return index >= 0 && index < 32; }

// Words already in the FIFOs stay there; only ClearFifo drops them.
void CloseStream(TSimBoard& board) {
  board.Mode = TStreamMode::smClosed;
  ++board.Epoch;
}

TBench& TBench::Instance() {
  static TBench* bench = new TBench();
  return *bench;
}

// Runs inside the static initialisation in Instance(), so nothing called from here may use
// Instance() itself.
TBench::TBench() { PlugDefault(); }

void TBench::PlugDefault() {
  Plug(0, ReferenceBoard());
  Plug(1, TestBoard());
  CableA = 0;
  CableB = 1;
}

TBench::TEntered TBench::Enter(TOp op, int32_t index, std::unique_lock<std::mutex>& lock) {
  if (!ValidIndex(index)) return {nullptr, kErrInvalidParameter};
  // A copy of the shared pointer, so the board outlives a Plug or Clear that empties its slot
  // while this call waits.
  auto board = Slots_[index];
  if (!board) return {nullptr, kErrNotConnected};
  if (board->Removed) return {nullptr, kErrDeviceRemoved};
  const int n = static_cast<int>(op);
  ++board->Calls[n];
  if (board->FreezeAtCall[n] != 0 && board->Calls[n] == board->FreezeAtCall[n]) {
    // A driver that has locked up in this call: nothing releases it but a thaw.
    WaitForThaw(*this, lock, *board);
    if (board->Removed) return {nullptr, kErrDeviceRemoved};
  }
  if (board->UnplugAtCall[n] != 0 && board->Calls[n] >= board->UnplugAtCall[n]) {
    RemoveBoard(*board);
    return {nullptr, kErrDeviceRemoved};
  }
  // With After 2 and Times 1, two calls pass, the third fails and later ones pass again. A
  // negative Times is not counted down, so the failure stays.
  TFailPlan& fail = board->Fail[n];
  if (fail.Times != 0) {
    if (fail.After > 0) {
      --fail.After;
    } else {
      if (fail.Times > 0) --fail.Times;
      return {nullptr, fail.Code};
    }
  }
  return {board, kSuccess};
}

void TBench::EnterUnbound(TOp op, std::unique_lock<std::mutex>& lock) {
  const int n = static_cast<int>(op);
  ++UnboundCalls[n];
  if (FreezeUnboundAt[n] != 0 && UnboundCalls[n] == FreezeUnboundAt[n]) WaitForUnboundThaw(*this, lock);
}

void TBench::Finish(TOp op, int32_t index, std::string args, uint32_t result) {
  // Words move before the wake-up, so waiters re-check against the new FIFO contents.
  Pump();
  Changed.notify_all();
  if (!Tracing) return;
  if (TraceEntries.size() >= kTraceLimit) TraceEntries.pop_front();
  TraceEntries.push_back({op, index, std::move(args), result});
}

std::shared_ptr<TSimBoard> TBench::PresentBoard(int32_t index) const {
  if (!ValidIndex(index)) return nullptr;
  const auto& board = Slots_[index];
  return board && !board->Removed ? board : nullptr;
}

void TBench::Plug(int index, const TBoardSpec& model) {
  if (!ValidIndex(index)) return;
  // Marks the old board as removed before it is replaced, because calls may still hold it.
  Remove(index);
  auto board = std::make_shared<TSimBoard>();
  board->Pid = model.Pid;
  board->Eeprom = model.Eeprom;
  board->FifoBytes = model.FifoBytes != 0 ? model.FifoBytes : FifoBytesFromPid(model.Pid);
  Slots_[index] = std::move(board);
  Pump();
  Changed.notify_all();
}

void TBench::Remove(int index) {
  if (!ValidIndex(index) || !Slots_[index]) return;
  RemoveBoard(*Slots_[index]);
  Changed.notify_all();
}

void TBench::Clear() {
  for (int i = 0; i < 32; ++i) {
    if (Slots_[i]) Slots_[i]->ClearFaults();  // thaws frozen calls too
    Remove(i);
    Slots_[i].reset();
  }
  CableA = CableB = -1;
  TraceEntries.clear();
  Tracing = true;
  UnboundCalls = {};
  FreezeUnboundAt = {};
  ++UnboundThaws;
}

void TBench::Pump() {
  auto a = PresentBoard(CableA);
  auto b = PresentBoard(CableB);
  if (!a || !b) return;
  Flow(*a, *b);
  Flow(*b, *a);
}

}  // namespace sim
