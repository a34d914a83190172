/*
 * Runs board calls and turns their error codes into log lines. The DIO and stream methods pass the
 * code of the watched call straight to CheckResult and hand on its answer, so true from them means
 * failure. The free functions read product ids and derive FIFO sizes without logging.
 */
#include "CheckedOps.h"

#include <cstdio>

#include "Detection.h"
#include "TorvelApi.h"
#include "WatchedCalls.h"
#include "shell/Logs.h"

namespace station {

std::string BoardName(int32_t index, int32_t refIndex) {
  return index == refIndex ? "REFERENCE board" : "board under test";
}

uint32_t QueryPid(int32_t index) {
  uint32_t pid = 0;
  watched::QueryDeviceInfo(index, &pid, nullptr, nullptr, nullptr, nullptr);
  return pid;
}

std::optional<uint32_t> ReadPid(int32_t index, uint32_t& error) {
  uint32_t pid = 0;
  error = watched::QueryDeviceInfo(index, &pid, nullptr, nullptr, nullptr, nullptr);
  if (error != torvel::kSuccess) return std::nullopt;
  return pid;
}

uint32_t FifoSizeOfPid(uint32_t pid) { return pid == torvel::kPid800C ? 0x20000 : 0x2000; }

uint32_t FifoSizeFromPid(int32_t index) { return FifoSizeOfPid(QueryPid(index)); }

std::string TCheckedOps::BoardName(int32_t index) const { return station::BoardName(index, Detection_.RefIndex); }

void TCheckedOps::MarkDisconnected(int32_t index) {
  if (index == Detection_.RefIndex)
    RefDisconnected = true;
  else
    UutDisconnected = true;
}

bool TCheckedOps::CheckResult(uint32_t err, const std::string& operation, int32_t index) {
  if (err == torvel::kSuccess) return false;
  // Printed as signed: a code of 0xFFFFFFFF reads -1.
  const std::string line =
      "Error " + std::to_string(static_cast<int32_t>(err)) + " while " + operation + " on " + BoardName(index) + ".";
  Log_.AddResultLine(line);
  if (ErrorLogged) ErrorLogged(line);
  // A removal, code 1617, adds a second line and sets the board's flag; ErrorLogged is told of the
  // first line only.
  if (err == torvel::kErrorDeviceRemoved) {
    Log_.AddResultLine("Disconnected during " + operation + " on " + BoardName(index) + ".");
    MarkDisconnected(index);
  }
  return true;
}

bool TCheckedOps::ConfigureDio(int32_t index, uint8_t outMask, uint32_t data, uint8_t triMask) {
  char operation[64];
  // At most 40 characters, with both masks FF, so the text fits its 64 bytes.
  std::snprintf(operation, sizeof operation, "configuring DIO (OutMask=%X, TriMask=%X)", unsigned{outMask},
                unsigned{triMask});
  // The library takes pointers and gets the addresses of these by-value copies; anything it writes
  // there is lost to the caller.
  return CheckResult(watched::DIO_ConfigureEx(index, &outMask, &data, &triMask), operation, index);
}

bool TCheckedOps::WriteDio(int32_t index, uint32_t word) {
  return CheckResult(watched::DIO_WriteAll(index, &word), "writing DIO", index);
}

bool TCheckedOps::ReadDio(int32_t index, uint32_t& word) {
  // Cleared so that a failed read that writes nothing does not leave the caller's previous word in
  // place.
  word = 0;
  return CheckResult(watched::DIO_ReadAll(index, &word), "reading DIO", index);
}

bool TCheckedOps::OpenStream(int32_t index, bool receive) {
  return CheckResult(watched::DIO_StreamOpen(index, receive ? torvel::kStreamReceive : torvel::kStreamSend),
                     "opening stream", index);
}

}  // namespace station
