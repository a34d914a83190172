// Board calls whose failures are reported the same way everywhere: one
// result-log line naming the error, the operation and the board, and a
// record of a board that has gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace station {

class TResultLog;
struct TDetection;

// "REFERENCE board" or "board under test". Safe on any thread.
std::string BoardName(int32_t index, int32_t refIndex);

// The FIFO size a board's product id promises: 128 KiB for 0x800C, else
// 8 KiB (also when the id cannot be read).
uint32_t FifoSizeFromPid(int32_t index);
uint32_t FifoSizeOfPid(uint32_t pid);
// The board's product id; 0 when it cannot be read.
uint32_t QueryPid(int32_t index);
// The board's product id, or none with the library's error code.
std::optional<uint32_t> ReadPid(int32_t index, uint32_t& error);

class TCheckedOps {
 public:
  TCheckedOps(TResultLog& log, const TDetection& detection) : Log_(log), Detection_(detection) {}

  std::string BoardName(int32_t index) const;
  void MarkDisconnected(int32_t index);
  // Logs a failure (and a removal) and returns true when `err` is not 0.
  bool CheckResult(uint32_t err, const std::string& operation, int32_t index);

  bool ConfigureDio(int32_t index, uint8_t outMask, uint32_t data, uint8_t triMask);
  bool WriteDio(int32_t index, uint32_t word);
  bool ReadDio(int32_t index, uint32_t& word);
  bool OpenStream(int32_t index, bool receive);

  // A call reported removal since the run started.
  bool RefDisconnected = false;
  bool UutDisconnected = false;
  // Told of each error line as it is logged, for the run's record.
  std::function<void(const std::string& line)> ErrorLogged;

 private:
  TResultLog& Log_;
  const TDetection& Detection_;
};

}  // namespace station
