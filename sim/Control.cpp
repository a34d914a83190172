// The simulator's control API: building benches, faults, looking in, trace.
#include <algorithm>
#include <array>
#include <cstdio>

#include "Bench.h"
#include "SimBench.h"

namespace sim {

namespace {

// Runs `change` on the present board at `index` under the bench lock, then
// lets the stream path move and wakes every waiter.
template <typename TChange>
void ChangeBoard(int index, TChange change) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  // With no present board the change is dropped silently, and the caller gets no sign of it.
  if (auto board = bench.PresentBoard(index)) change(*board);
  bench.Pump();
  bench.Changed.notify_all();
}

std::string HexText(uint32_t value, int digits) {
  char text[16];
  // The digit count is a minimum: 0x1F with 4 digits gives 001F, while a wider value is not cut.
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Lists the faults still pending on a board, one text each. Plans held as absolute call numbers
// are turned into distances by subtracting the calls made so far. The caller must hold the bench
// lock, as the counters change with each call.
std::vector<std::string> DescribeFaults(const TSimBoard& b) {
  std::vector<std::string> faults;
  auto masks = [&](const char* what, uint32_t high, uint32_t low, int digits) {
    if (high) faults.push_back(std::string(what) + " stuck high: " + HexText(high, digits));
    if (low) faults.push_back(std::string(what) + " stuck low: " + HexText(low, digits));
  };
  masks("reads", b.ReadStuckHigh, b.ReadStuckLow, 8);
  masks("drives", b.DriveStuckHigh, b.DriveStuckLow, 8);
  masks("stream bits", b.StreamStuckHigh, b.StreamStuckLow, 4);
  for (const auto& [word, mask] : b.CorruptWords)
    faults.push_back("received word " + HexText(static_cast<uint32_t>(word), 4) + " XOR " + HexText(mask, 4));
  if (b.ShortReceiveTimes != 0)
    faults.push_back("short receives: at most " + std::to_string(b.ShortReceiveBytes) + " bytes, " +
                     (b.ShortReceiveTimes < 0 ? "every call" : std::to_string(b.ShortReceiveTimes) + " more calls"));
  if (b.OverReportedBytes != 0)
    faults.push_back("receives report " + std::to_string(b.OverReportedBytes) + " bytes more than they moved");
  if (b.Stalled) faults.push_back("stream stalled");
  if (b.SlowCall.count() > 0) faults.push_back("frame calls take " + std::to_string(b.SlowCall.count() / 1000) + " ms");
  if (b.FreezeCalls > 0) faults.push_back(std::to_string(b.FreezeCalls) + " frame calls to freeze");
  for (int op = 0; op < kOpCount; ++op) {
    const char* name = OpName(static_cast<TOp>(op));
    // An unplug planned for call 105 on a board that has had 20 calls reads as 85 from now.
    if (b.UnplugAtCall[op] != 0)
      faults.push_back(std::string("unplugged on ") + name + " call " +
                       std::to_string(b.UnplugAtCall[op] - b.Calls[op]) + " from now");
    const TFailPlan& fail = b.Fail[op];
    if (fail.Times != 0)
      faults.push_back(std::string(name) + " fails with " + std::to_string(fail.Code) + ", " +
                       (fail.Times < 0 ? "always" : std::to_string(fail.Times) + " times") +
                       (fail.After > 0 ? ", after " + std::to_string(fail.After) + " more calls" : ""));
    // Enter freezes only the call whose number matches exactly, so a plan at or below the current
    // count is spent and not listed.
    if (b.FreezeAtCall[op] > b.Calls[op])
      faults.push_back(std::string(name) + " call " + std::to_string(b.FreezeAtCall[op] - b.Calls[op]) +
                       " from now freezes in the driver");
  }
  return faults;
}

}  // namespace

// Takes a snapshot of the present boards under one lock; empty slots and removed boards are left
// out, so a position in the result is not a slot index.
std::vector<TSlotInfo> Slots() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  std::vector<TSlotInfo> slots;
  for (int i = 0; i < 32; ++i)
    if (auto board = bench.PresentBoard(i)) {
      // A reference board is known by its EEPROM starting with the marker. The size test comes
      // first so that the comparison cannot read past a shorter EEPROM.
      const bool reference = board->Eeprom.size() >= kReferenceMarker.size() &&
                             std::equal(kReferenceMarker.begin(), kReferenceMarker.end(), board->Eeprom.begin());
      slots.push_back({i, board->Pid, reference, board->FifoBytes, DescribeFaults(*board)});
    }
  return slots;
}

std::pair<int, int> Cable() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  return {bench.CableA, bench.CableB};
}

const char* OpName(TOp op) {
  // Indexed by the value of TOp, so the order must follow that enum. An operation added without a
  // name here would leave a null pointer at the end of the array.
  static constexpr std::array<const char*, kOpCount> kNames{
      "GetDevices",       "GetDeviceByEEPROMData", "QueryDeviceInfo",     "TORVEL_CloseDevice",
      "TORVEL_ClearFIFO", "DIO_ConfigureEx",       "DIO_WriteAll",        "DIO_ReadAll",
      "DIO_StreamOpen",   "DIO_StreamClose",       "DIO_StreamSetClocks", "DIO_StreamFrame"};
  return kNames[static_cast<size_t>(op)];
}

void Reset() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.Clear();
}

// Both steps share one lock, so no other call can see the empty bench between them.
void ResetToDefault() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.Clear();
  bench.PlugDefault();
}

void Plug(int index, const TBoardSpec& board) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.Plug(index, board);
}

void Unplug(int index) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.Remove(index);
}

bool IsPresent(int index) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  return bench.PresentBoard(index) != nullptr;
}

// Pumps at once, because words already waiting in a sender's FIFO may be able to cross the new
// cable.
void Connect(int a, int b) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.CableA = a;
  bench.CableB = b;
  bench.Pump();
  bench.Changed.notify_all();
}

// -1 is not a valid index, so Pump finds no board at either end and moves nothing.
void Disconnect() { Connect(-1, -1); }

// Plans the unplug for the n-th call of `op` from now: after 5 calls, n = 100 stores 105, and
// Enter removes the board on that call. Zero or a negative n cancels the plan.
void UnplugOnCall(int index, TOp op, int n) {
  ChangeBoard(index, [&](TSimBoard& b) {
    const auto i = static_cast<size_t>(op);
    b.UnplugAtCall[i] = n > 0 ? b.Calls[i] + n : 0;
  });
}

// The first `after` calls pass, then `times` calls fail with `code`: with times 2 and after 3,
// calls 4 and 5 fail and call 6 passes. A negative `times` fails for good, and 0 cancels. A new
// plan replaces the earlier one for the same operation.
void FailCall(int index, TOp op, uint32_t code, int times, int after) {
  ChangeBoard(index, [&](TSimBoard& b) { b.Fail[static_cast<size_t>(op)] = {code, times, after}; });
}

// Replaces both masks, so passing two zeros ends the fault. DIO_ReadAll applies `low` after
// `high`, so a line set in both reads 0.
void SetReadStuck(int index, uint32_t high, uint32_t low) {
  ChangeBoard(index, [&](TSimBoard& b) {
    b.ReadStuckHigh = high;
    b.ReadStuckLow = low;
  });
}

void SetDriveStuck(int index, uint32_t high, uint32_t low) {
  ChangeBoard(index, [&](TSimBoard& b) {
    b.DriveStuckHigh = high;
    b.DriveStuckLow = low;
  });
}

// Adds to the words already being corrupted; a second call for the same word index replaces its
// mask.
void CorruptReceivedWord(int index, uint32_t wordIndex, uint16_t mask) {
  ChangeBoard(index, [&](TSimBoard& b) { b.CorruptWords[wordIndex] = mask; });
}

void SetStreamStuckBits(int index, uint16_t high, uint16_t low) {
  ChangeBoard(index, [&](TSimBoard& b) {
    b.StreamStuckHigh = high;
    b.StreamStuckLow = low;
  });
}

void SetShortReceive(int index, uint32_t maxBytes, int times) {
  ChangeBoard(index, [&](TSimBoard& b) {
    b.ShortReceiveBytes = maxBytes;
    // A limit of 0 bytes means no fault, so it also zeroes the call count, which is what marks the
    // fault as active.
    b.ShortReceiveTimes = maxBytes != 0 ? times : 0;
  });
}

void SetOverReportedBytes(int index, uint32_t extraBytes) {
  ChangeBoard(index, [&](TSimBoard& b) { b.OverReportedBytes = extraBytes; });
}

void SetStalled(int index, bool stalled) {
  ChangeBoard(index, [&](TSimBoard& b) { b.Stalled = stalled; });
}

void SetSlowCalls(int index, std::chrono::microseconds delay) {
  ChangeBoard(index, [&](TSimBoard& b) { b.SlowCall = delay; });
}

void FreezeFrameCalls(int index, int calls) {
  ChangeBoard(index, [&](TSimBoard& b) { b.FreezeCalls = calls; });
}

// `occurrence` is compared with the running call count as it stands, whereas UnplugOnCall counts
// from now. A negative index plans the freeze for calls made on no board, whose count Clear sets
// back to zero.
void FreezeCall(int index, TOp op, int occurrence) {
  if (index < 0) {
    TBench& bench = TBench::Instance();
    std::lock_guard lock(bench.Mutex);
    bench.FreezeUnboundAt[static_cast<size_t>(op)] = occurrence;
    return;
  }
  ChangeBoard(index, [&](TSimBoard& b) { b.FreezeAtCall[static_cast<size_t>(op)] = occurrence; });
}

void Thaw(int index) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  // Also a board since unplugged: its frozen calls wait still.
  if (index < 0)
    ++bench.UnboundThaws;
  else if (auto board = bench.Slot(index))
    ++board->Thaws;
  bench.Changed.notify_all();
}

void ClearFaults(int index) {
  ChangeBoard(index, [](TSimBoard& b) { b.ClearFaults(); });
}

size_t FifoWords(int index) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  auto board = bench.PresentBoard(index);
  return board ? board->Outbound.size() + board->Inbound.size() : 0;
}

int BlockedCalls(int index) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  auto board = bench.PresentBoard(index);
  return board ? board->BlockedCalls() : 0;
}

// Unlike BlockedCalls, this also counts calls waiting on boards that have since been unplugged or
// replaced.
int BlockedCallsOnBench() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  return bench.BlockedCalls();
}

// The wait releases the bench mutex, so other threads can enter and block meanwhile. The board is
// looked up again at each check, since it may be unplugged or replaced during the wait; while the
// slot is empty the condition stays false, and the result is false once the limit passes.
bool WaitForBlockedCalls(int index, int count, std::chrono::milliseconds limit) {
  TBench& bench = TBench::Instance();
  std::unique_lock lock(bench.Mutex);
  return bench.Changed.wait_for(lock, limit, [&] {
    auto board = bench.PresentBoard(index);
    return board && board->BlockedCalls() >= count;
  });
}

std::vector<TTraceEntry> Trace() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  return {bench.TraceEntries.begin(), bench.TraceEntries.end()};
}

// Gives lines such as "TORVEL_ClearFIFO(0, 1) = 0". The index is left out only for the two calls
// made on no board, so a board call with index -1 still shows it. GetDevices prints its result as
// a mask, 0x00000003 for boards at 0 and 1, and a failed EEPROM search is turned back to signed to
// read -1.
std::string FormatTraceEntry(const TTraceEntry& entry) {
  std::string text = OpName(entry.Op);
  text += "(";
  if (entry.Index != -1 || (entry.Op != TOp::opGetDevices && entry.Op != TOp::opGetDeviceByEEPROMData))
    text += std::to_string(entry.Index) + (entry.Args.empty() ? "" : ", ");
  text += entry.Args + ") = ";
  if (entry.Op == TOp::opGetDevices) {
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%08X", entry.Result);
    text += mask;
  } else if (entry.Op == TOp::opGetDeviceByEEPROMData) {
    text += std::to_string(static_cast<int32_t>(entry.Result));
  } else {
    text += std::to_string(entry.Result);
  }
  return text;
}

std::vector<std::string> TraceLines() {
  std::vector<std::string> lines;
  // Trace() takes the lock and returns a copy, so formatting runs without it. Holding the bench
  // mutex here would lock it twice, which std::mutex does not allow.
  for (const auto& entry : Trace()) lines.push_back(FormatTraceEntry(entry));
  return lines;
}

std::vector<std::string> TraceTail(size_t count) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  // With 10 entries and a count of 3 this starts at entry 7; a count above the size starts at 0
  // instead of wrapping below it.
  const size_t first = bench.TraceEntries.size() > count ? bench.TraceEntries.size() - count : 0;
  std::vector<std::string> lines;
  for (size_t i = first; i < bench.TraceEntries.size(); ++i) lines.push_back(FormatTraceEntry(bench.TraceEntries[i]));
  return lines;
}

void ClearTrace() {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.TraceEntries.clear();
}

// Turning tracing off keeps the entries already recorded, and Clear turns it on again.
void SetTracing(bool on) {
  TBench& bench = TBench::Instance();
  std::lock_guard lock(bench.Mutex);
  bench.Tracing = on;
}

}  // namespace sim
