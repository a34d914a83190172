// Control API of the bench simulator.
//
// The simulator implements the device library's functions over simulated
// boards, a cable and a stream path. Tests, benchmarks and demos use these
// plain functions to build the bench they need and to provoke faults; the
// station itself never includes this header.
//
// Every function is thread-safe and may be called at any moment, also while
// another thread is blocked in a stream call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kSuccess = 0;
// Error codes the simulator returns.
constexpr uint32_t kErrInvalidParameter = 87;   // bad index, null pointer, impossible count
constexpr uint32_t kErrNotConnected = 1167;     // empty slot
constexpr uint32_t kErrOperationAborted = 995;  // frame call released by a close
constexpr uint32_t kErrNotReady = 21;           // frame call on a closed stream
constexpr uint32_t kErrDeviceRemoved = 1617;

// Bytes of endpoint buffers between the sending host and the receiving host.
constexpr uint32_t kEndpointBytes = 3584;

// The reference board's marker at EEPROM offset 0.
inline const std::vector<uint8_t> kReferenceMarker{0x01, 0xD0, 0x01, 0x61};

enum class TOp {
  opGetDevices,
  opGetDeviceByEEPROMData,
  opQueryDeviceInfo,
  opCloseDevice,
  opClearFIFO,
  opConfigureEx,
  opWriteAll,
  opReadAll,
  opStreamOpen,
  opStreamClose,
  opStreamSetClocks,
  opStreamFrame,
};
constexpr int kOpCount = 12;

const char* OpName(TOp op);

struct TBoardSpec {
  uint32_t Pid = 0x800C;
  std::vector<uint8_t> Eeprom;  // from offset 0
  uint32_t FifoBytes = 0;       // 0: from the PID (0x800C 128 KiB, others 8 KiB)
};

TBoardSpec ReferenceBoard(uint32_t pid = 0x800F);
TBoardSpec TestBoard(uint32_t pid = 0x800C);
uint32_t FifoBytesFromPid(uint32_t pid);

// --- The bench -----------------------------------------------------------

// Empties the bench: every board unplugged (calls pending on them return
// 1617), slots emptied, no cable, trace cleared.
void Reset();
// Reset, then the reference board (0x800F) at 0 and a 0x800C board at 1,
// cabled. The library starts with this bench.
void ResetToDefault();

void Plug(int index, const TBoardSpec& board);
// The board is gone: its slot reports 1617 until something is plugged
// there again, and every call pending on it returns 1617.
void Unplug(int index);
bool IsPresent(int index);

void Connect(int a, int b);  // the 1:1 cable
void Disconnect();

// --- Faults on a board -----------------------------------------------------

// The n-th call (counted from now, 1-based) of `op` on the board unplugs it;
// that call and every later one return 1617.
void UnplugOnCall(int index, TOp op, int n);
// Calls of `op` fail with `code`: the next `times` calls after `after` more
// calls have succeeded. times < 0: for ever.
void FailCall(int index, TOp op, uint32_t code, int times = 1, int after = 0);
// What the board reads on its lines (its input stuck at 1 / 0).
void SetReadStuck(int index, uint32_t high, uint32_t low);
// What the board drives on the lines it drives (its driver stuck at 1 / 0).
void SetDriveStuck(int index, uint32_t high, uint32_t low);
// Word `wordIndex` (counted from the opening of the receive stream) of what
// the board's host receives is XORed with `mask`. Calls add up: each names
// one more corrupted word.
void CorruptReceivedWord(int index, uint32_t wordIndex, uint16_t mask);
// Bits of every word the board's host receives stuck at 1 / 0.
void SetStreamStuckBits(int index, uint16_t high, uint16_t low);
// The next `times` receive calls on the board (times < 0: every one) return
// at most `maxBytes` bytes; 0 bytes lifts the limit.
void SetShortReceive(int index, uint32_t maxBytes, int times = -1);
// Every receive call on the board reports `extraBytes` more than it moved,
// as a faulty library might; 0 lifts it.
void SetOverReportedBytes(int index, uint32_t extraBytes);
// Frame calls on the board wait until the stream is closed.
void SetStalled(int index, bool stalled);
// Each frame call on the board first takes this long (released by a close).
void SetSlowCalls(int index, std::chrono::microseconds delay);
// The next `calls` frame calls on the board freeze on entry, as in a driver
// that has locked up: nothing releases them (no close, no unplug) until
// Thaw, ClearFaults or a reset of the bench. Then they go on as calls made
// at that moment.
void FreezeFrameCalls(int index, int calls);
// The `occurrence`-th call of `op` on the board (counted from 1, from the
// board's plugging in) freezes on entry, the same way. Index -1: a call on
// no board (GetDevices, GetDeviceByEEPROMData), counted from the bench's
// reset, thawed by Thaw(-1).
void FreezeCall(int index, TOp op, int occurrence);
void Thaw(int index);
void ClearFaults(int index);

// --- Looking in ------------------------------------------------------------

// Words held in the board's FIFO (for a sender, with its endpoint buffers).
size_t FifoWords(int index);
// Frame calls on this board now blocked: waiting for room in the path, for
// data, on a stall or out a slow call's delay. A call blocked on room, data
// or a stall makes no progress until something changes on the bench, so a
// test can act on a settled state.
int BlockedCalls(int index);
// Frame calls blocked on the whole bench, also on boards since unplugged.
int BlockedCallsOnBench();
// Waits (real time, at most `limit`) until that many calls are blocked.
bool WaitForBlockedCalls(int index, int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

// What a present board is and what is set on it, in words.
struct TSlotInfo {
  int Index;
  uint32_t Pid;
  bool Reference;  // holds the reference marker
  uint32_t FifoBytes;
  std::vector<std::string> Faults;  // one line each; empty: none
};
std::vector<TSlotInfo> Slots();
// The slots the cable joins, or -1, -1.
std::pair<int, int> Cable();

// --- Trace ------------------------------------------------------------------

struct TTraceEntry {
  TOp Op;
  int32_t Index;     // -1 for calls that take none
  std::string Args;  // the arguments after the index, as the call saw them
  uint32_t Result;
};

std::vector<TTraceEntry> Trace();
// "DIO_ConfigureEx(1, 0x07, 0xFFFFFFFF, 0x00) = 0", one line per call.
std::vector<std::string> TraceLines();
// The last `count` calls, oldest first.
std::vector<std::string> TraceTail(size_t count);
std::string FormatTraceEntry(const TTraceEntry& entry);
void ClearTrace();
// Tracing costs a little per call; the bench starts with it on, keeping the
// latest kTraceLimit calls.
void SetTracing(bool on);
constexpr size_t kTraceLimit = 1'000'000;

}  // namespace sim
