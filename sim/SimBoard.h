// One simulated board: everything the simulator knows about it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "SimBench.h"

namespace sim {

enum class TStreamMode { smClosed, smReceive, smSend };

struct TFailPlan {
  uint32_t Code = 0;
  int Times = 0;  // < 0: for ever
  int After = 0;  // calls still to succeed before failing
};

struct TSimBoard {
  uint32_t Pid = 0;
  std::vector<uint8_t> Eeprom;
  uint32_t FifoBytes = 0;
  bool Removed = false;

  // DIO
  uint8_t OutMask = 0;
  uint8_t TriMask = 0xFF;
  uint32_t Data = 0;

  // Stream. Epoch changes whenever the stream is closed, so that a frame
  // call that started under an older epoch knows it has been released.
  TStreamMode Mode = TStreamMode::smClosed;
  uint64_t Epoch = 0;
  double ReceiveHz = 0;
  double SendHz = 0;
  // The FIFO serves one direction at a time; the two queues keep apart what
  // the host sent (still to cross the cable, even after the host closed its
  // stream) and what came in from the cable (for the host to read).
  std::deque<uint16_t> Outbound;
  std::deque<uint16_t> Inbound;
  uint64_t WordsDelivered = 0;  // to the host since the receive stream opened
  // What each frame call waiting on this board waits for. A waiter whose
  // condition is false is blocked: it cannot progress until the bench changes.
  std::vector<const std::function<bool()>*> Waiters;
  int BlockedCalls() const {
    int blocked = 0;
    for (const auto* ready : Waiters) blocked += (*ready)() ? 0 : 1;
    return blocked;
  }

  // Faults
  uint32_t ReadStuckHigh = 0, ReadStuckLow = 0;
  uint32_t DriveStuckHigh = 0, DriveStuckLow = 0;
  std::map<uint64_t, uint16_t> CorruptWords;  // word index -> XOR mask
  uint16_t StreamStuckHigh = 0, StreamStuckLow = 0;
  uint32_t ShortReceiveBytes = 0;
  int ShortReceiveTimes = 0;       // < 0: for ever
  uint32_t OverReportedBytes = 0;  // added to what a receive reports moved
  bool Stalled = false;
  std::chrono::microseconds SlowCall{0};
  // Frame calls still to freeze on entry, and thaws so far: a frozen call
  // waits for the next thaw, whatever else happens.
  int FreezeCalls = 0;
  uint64_t Thaws = 0;
  // The call of each operation, counted from 1, that freezes on entry the
  // same way (0: none).
  std::array<int, kOpCount> FreezeAtCall{};
  std::array<int, kOpCount> Calls{};
  std::array<int, kOpCount> UnplugAtCall{};  // 0: never
  std::array<TFailPlan, kOpCount> Fail{};

  // Lines this board drives: a port drives when it is an output and its
  // tristate bit is clear.
  uint32_t DrivenLines() const {
    uint32_t lines = 0;
    for (int port = 0; port < 4; ++port)
      if ((OutMask >> port & 1) && !(TriMask >> port & 1)) lines |= 0xFFu << (8 * port);
    return lines;
  }
  uint32_t DrivenLevels() const { return (Data | DriveStuckHigh) & ~DriveStuckLow; }

  // A sending board also fills the endpoint buffers between host and cable.
  size_t OutboundCapacity() const { return (FifoBytes + kEndpointBytes) / 2; }
  size_t InboundCapacity() const { return FifoBytes / 2; }
  void ClearFifo() {
    Outbound.clear();
    Inbound.clear();
  }

  uint16_t Deliver(uint16_t word) {
    if (auto corrupt = CorruptWords.find(WordsDelivered); corrupt != CorruptWords.end()) word ^= corrupt->second;
    ++WordsDelivered;
    return static_cast<uint16_t>((word | StreamStuckHigh) & ~StreamStuckLow);
  }

  void ClearFaults() {
    ReadStuckHigh = ReadStuckLow = DriveStuckHigh = DriveStuckLow = 0;
    CorruptWords.clear();
    StreamStuckHigh = StreamStuckLow = 0;
    ShortReceiveBytes = 0;
    ShortReceiveTimes = 0;
    OverReportedBytes = 0;
    Stalled = false;
    SlowCall = {};
    FreezeCalls = 0;
    FreezeAtCall = {};
    ++Thaws;
    UnplugAtCall = {};
    Fail = {};
  }
};

}  // namespace sim
