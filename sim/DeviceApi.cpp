// The device library's functions, implemented over the simulated bench.
// The exported names (DeviceExports.cpp) reach them through a route that
// tests may send through the device host first.
//
// Each function locks the bench, checks its input, enters the board (which
// applies the fault plans), acts, and finishes by tracing the call.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Bench.h"
#include "Stream.h"
#include "DeviceRoute.h"
#include "devices/TorvelApi.h"

using sim::TBench;
using sim::TOp;

namespace {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string PointerText(const void* pointer, const std::string& value) { return pointer ? value : "null"; }

// Runs `body` as one traced call of `op` on `index`. `args` is the text of the
// call's input arguments, traced also when the call is rejected on entry; the
// body gets the entered board, kept alive here for the whole call even if it
// is unplugged while the body waits, and may add what the call gave back.
template <typename TBody>
uint32_t BoardCall(TOp op, int32_t index, std::string args, TBody body) {
  TBench& bench = TBench::Instance();
  std::unique_lock lock(bench.Mutex);
  auto entered = bench.Enter(op, index, lock);
  const uint32_t result = entered.Error != 0 ? entered.Error : body(*entered.Board, lock, args);
  bench.Finish(op, index, std::move(args), result);
  return result;
}

}  // namespace

namespace sim::direct {

uint32_t TORVEL_CALL GetDevices(void) {
  TBench& bench = TBench::Instance();
  std::unique_lock lock(bench.Mutex);
  bench.EnterUnbound(TOp::opGetDevices, lock);
  uint32_t mask = 0;
  for (int i = 0; i < torvel::kMaxDevices; ++i)
    if (bench.PresentBoard(i)) mask |= 1u << i;
  bench.Finish(TOp::opGetDevices, -1, "", mask);
  return mask;
}

int32_t TORVEL_CALL GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data) {
  TBench& bench = TBench::Instance();
  std::unique_lock lock(bench.Mutex);
  bench.EnterUnbound(TOp::opGetDeviceByEEPROMData, lock);
  int32_t found = -1;
  std::string args = std::to_string(offset) + ", " + std::to_string(size) + ",";
  if (data && size > 0) {
    for (uint32_t i = 0; i < size; ++i) args += " " + Hex(data[i], 2).substr(2);
    for (int i = 0; i < torvel::kMaxDevices && found < 0; ++i) {
      auto board = bench.PresentBoard(i);
      if (board && offset <= board->Eeprom.size() && size <= board->Eeprom.size() - offset &&
          std::memcmp(board->Eeprom.data() + offset, data, size) == 0)
        found = i;
    }
  } else {
    args += " null";
  }
  bench.Finish(TOp::opGetDeviceByEEPROMData, -1, args, static_cast<uint32_t>(found));
  return found;
}

uint32_t TORVEL_CALL QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                                     uint32_t* counters) {
  return BoardCall(TOp::opQueryDeviceInfo, index, "", [&](sim::TSimBoard& board, auto&, std::string& args) {
    if (pid) *pid = board.Pid;
    if (nameSize && name && *nameSize > 0) {
      const std::string model = "DIO-32 board " + Hex(board.Pid, 4);
      const size_t n = std::min<size_t>(*nameSize - 1, model.size());
      std::memcpy(name, model.data(), n);
      name[n] = '\0';
      *nameSize = static_cast<uint32_t>(n);
    }
    if (dioBytes) *dioBytes = 4;
    if (counters) *counters = 0;
    args = "pid=" + Hex(board.Pid, 4);
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL TORVEL_CloseDevice(int32_t index) {
  TBench& bench = TBench::Instance();
  std::unique_lock lock(bench.Mutex);
  // Closing a slot that holds no board is harmless: the station closes all 32.
  uint32_t result = sim::ValidIndex(index) ? torvel::kSuccess : sim::kErrInvalidParameter;
  if (bench.PresentBoard(index)) {
    auto entered = bench.Enter(TOp::opCloseDevice, index, lock);
    result = entered.Error;
    if (result == torvel::kSuccess) sim::CloseStream(*entered.Board);
  }
  bench.Finish(TOp::opCloseDevice, index, "", result);
  return result;
}

uint32_t TORVEL_CALL TORVEL_ClearFIFO(int32_t index, uint32_t mode) {
  return BoardCall(TOp::opClearFIFO, index, std::to_string(mode), [&](sim::TSimBoard& board, auto&, std::string&) {
    if (mode > 1) return sim::kErrInvalidParameter;
    board.ClearFifo();
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
  const std::string args = PointerText(outMask, outMask ? Hex(*outMask, 2) : "") + ", " +
                           PointerText(data, data ? Hex(*data, 8) : "") + ", " +
                           PointerText(triMask, triMask ? Hex(*triMask, 2) : "");
  return BoardCall(TOp::opConfigureEx, index, args, [&](sim::TSimBoard& board, auto&, std::string&) {
    if (!outMask || !data || !triMask) return sim::kErrInvalidParameter;
    board.OutMask = *outMask & 0x0F;
    board.Data = *data;
    board.TriMask = *triMask;
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL DIO_WriteAll(int32_t index, uint32_t* data) {
  const std::string args = PointerText(data, data ? Hex(*data, 8) : "");
  return BoardCall(TOp::opWriteAll, index, args, [&](sim::TSimBoard& board, auto&, std::string&) {
    if (!data) return sim::kErrInvalidParameter;
    board.Data = *data;
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL DIO_ReadAll(int32_t index, uint32_t* data) {
  return BoardCall(TOp::opReadAll, index, "", [&](sim::TSimBoard& board, auto&, std::string& args) {
    if (!data) {
      args = "null";
      return sim::kErrInvalidParameter;
    }
    TBench& bench = TBench::Instance();
    // Lines nobody drives read 1; where both boards drive, the low one wins.
    uint32_t level = board.DrivenLevels() | ~board.DrivenLines();
    const int32_t peerIndex = index == bench.CableA ? bench.CableB : index == bench.CableB ? bench.CableA : -1;
    if (auto peer = bench.PresentBoard(peerIndex)) level &= peer->DrivenLevels() | ~peer->DrivenLines();
    *data = (level | board.ReadStuckHigh) & ~board.ReadStuckLow;
    args = "-> " + Hex(*data, 8);
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL DIO_StreamOpen(int32_t index, int32_t isRead) {
  const bool receive = isRead != 0;
  return BoardCall(TOp::opStreamOpen, index, receive ? "receive" : "send",
                   [&](sim::TSimBoard& board, auto&, std::string&) {
                     constexpr uint32_t kErrNotSupported = 50;
                     if (receive && board.Pid == torvel::kPid800E) return kErrNotSupported;
                     if (!receive && board.Pid == torvel::kPid800D) return kErrNotSupported;
                     sim::CloseStream(board);  // releases a call pending on an earlier opening
                     board.Mode = receive ? sim::TStreamMode::smReceive : sim::TStreamMode::smSend;
                     if (receive) board.WordsDelivered = 0;
                     return torvel::kSuccess;
                   });
}

uint32_t TORVEL_CALL DIO_StreamClose(int32_t index) {
  return BoardCall(TOp::opStreamClose, index, "", [](sim::TSimBoard& board, auto&, std::string&) {
    sim::CloseStream(board);
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz) {
  auto rate = [](const double* hz) {
    if (!hz) return std::string("null");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *hz);
    return std::string(text);
  };
  const std::string args = rate(receiveHz) + ", " + rate(sendHz);
  return BoardCall(TOp::opStreamSetClocks, index, args, [&](sim::TSimBoard& board, auto&, std::string&) {
    auto valid = [](const double* hz) { return hz && std::isfinite(*hz) && *hz >= 0; };
    if (!valid(receiveHz) || !valid(sendHz)) return sim::kErrInvalidParameter;
    board.ReceiveHz = *receiveHz;
    board.SendHz = *sendHz;
    return torvel::kSuccess;
  });
}

uint32_t TORVEL_CALL DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
  // More words than a 32-bit byte count can report is not a frame.
  constexpr uint32_t kMaxFrameWords = 0x7FFFFFFF;
  // A call that fails, also on entry, moved nothing.
  if (bytes) *bytes = 0;
  return BoardCall(TOp::opStreamFrame, index, std::to_string(words),
                   [&](sim::TSimBoard& board, auto& lock, std::string& args) {
                     uint32_t code = sim::kErrInvalidParameter;
                     if (buffer && bytes && words > 0 && words <= kMaxFrameWords)
                       code = sim::StreamFrameLocked(TBench::Instance(), lock, board, words, buffer, bytes);
                     args += std::string(", bytes=") + (bytes ? std::to_string(*bytes) : "null");
                     return code;
                   });
}

}  // namespace sim::direct
