// The simulated bench: 32 slots, the cable, the stream path and the trace.
//
// One mutex guards the whole bench. A call that has to wait (a stream frame)
// waits on `Changed` and so releases the mutex; every change to the bench
// notifies `Changed`, and the waiter re-checks what it waits for.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SimBench.h"
#include "SimBoard.h"

namespace sim {

bool ValidIndex(int32_t index);

class TBench {
 public:
  // Never destroyed: a worker thread abandoned inside a stream call may
  // still be in the simulator when the program's statics are torn down.
  static TBench& Instance();

  std::mutex Mutex;                 // guards everything in the bench
  std::condition_variable Changed;  // notified after every change

  struct TEntered {
    std::shared_ptr<TSimBoard> Board;
    uint32_t Error = 0;
  };
  // Starts a call of `op` on `index`: checks the index and the slot, counts
  // the call, waits out a freeze planned for it (`lock` is the bench's, held)
  // and applies the board's unplug and failure plans.
  TEntered Enter(TOp op, int32_t index, std::unique_lock<std::mutex>& lock);
  // The same for a call on no board (GetDevices, GetDeviceByEEPROMData):
  // counts it and waits out a freeze planned for it.
  void EnterUnbound(TOp op, std::unique_lock<std::mutex>& lock);

  // Calls on no board so far, the call of each that freezes (0: none), and
  // the thaws that free them.
  std::array<int, kOpCount> UnboundCalls{};
  std::array<int, kOpCount> FreezeUnboundAt{};
  uint64_t UnboundThaws = 0;
  // Ends any call: lets the stream path move, wakes waiters, traces.
  void Finish(TOp op, int32_t index, std::string args, uint32_t result);

  // The board in the slot, present or removed, or null.
  std::shared_ptr<TSimBoard> Slot(int32_t index) const { return ValidIndex(index) ? Slots_[index] : nullptr; }
  // Present (plugged, not removed) board at `index`, or null.
  std::shared_ptr<TSimBoard> PresentBoard(int32_t index) const;
  void Plug(int index, const TBoardSpec& model);
  void Remove(int index);
  void Clear();
  void PlugDefault();

  // Moves words along the cable, as far as clocks and room allow.
  void Pump();

  int CableA = -1, CableB = -1;

  // Every frame call now waiting, on any board, even one since unplugged or
  // replaced: a call counts as blocked while what it waits for is false.
  std::vector<const std::function<bool()>*> AllWaiters;
  int BlockedCalls() const {
    int blocked = 0;
    for (const auto* ready : AllWaiters) blocked += (*ready)() ? 0 : 1;
    return blocked;
  }

  bool Tracing = true;
  std::deque<TTraceEntry> TraceEntries;

 private:
  TBench();
  std::array<std::shared_ptr<TSimBoard>, 32> Slots_;
};

void CloseStream(TSimBoard& board);

}  // namespace sim
