/*
 * Wraps the library functions so that each call is registered while it runs. A wrapper puts a
 * TInProgress on its stack and forwards its arguments unchanged; the constructor reports the begin
 * and the destructor the end, under the same ticket. Results and error codes pass through
 * untouched.
 */
#include "WatchedCalls.h"

#include "DeviceHostStatus.h"

namespace station::watched {

namespace {

// While it lives, the call is in progress.
class TInProgress {
 public:
  // `call` must stay valid while the call runs, as the wrappers' string literals do: the
  // in-process watch keeps the pointer, not the text. With `words` 0 it applies the limit of a
  // single USB call.
  TInProgress(const char* call, int32_t index, uint32_t words = 0) : Ticket_(DeviceCallBegins(call, index, words)) {}
  // Runs after the library has returned, so the entry covers the whole call.
  ~TInProgress() { DeviceCallEnds(Ticket_); }
  TInProgress(const TInProgress&) = delete;
  TInProgress& operator=(const TInProgress&) = delete;

 private:
  const uint64_t Ticket_;
};

}  // namespace

uint32_t GetDevices() {
  TInProgress call("GetDevices", -1);
  // The leading :: reaches the library; without it the wrapper would call itself without end.
  return ::GetDevices();
}

int32_t GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data) {
  TInProgress call("GetDeviceByEEPROMData", -1);
  return ::GetDeviceByEEPROMData(offset, size, data);
}

uint32_t QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                         uint32_t* counters) {
  TInProgress call("QueryDeviceInfo", index);
  return ::QueryDeviceInfo(index, pid, nameSize, name, dioBytes, counters);
}

uint32_t TORVEL_CloseDevice(int32_t index) {
  TInProgress call("TORVEL_CloseDevice", index);
  return ::TORVEL_CloseDevice(index);
}

uint32_t TORVEL_ClearFIFO(int32_t index, uint32_t mode) {
  TInProgress call("TORVEL_ClearFIFO", index);
  return ::TORVEL_ClearFIFO(index, mode);
}

uint32_t DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
  TInProgress call("DIO_ConfigureEx", index);
  return ::DIO_ConfigureEx(index, outMask, data, triMask);
}

uint32_t DIO_WriteAll(int32_t index, uint32_t* data) {
  TInProgress call("DIO_WriteAll", index);
  return ::DIO_WriteAll(index, data);
}

uint32_t DIO_ReadAll(int32_t index, uint32_t* data) {
  TInProgress call("DIO_ReadAll", index);
  return ::DIO_ReadAll(index, data);
}

uint32_t DIO_StreamOpen(int32_t index, int32_t isRead) {
  TInProgress call("DIO_StreamOpen", index);
  return ::DIO_StreamOpen(index, isRead);
}

uint32_t DIO_StreamClose(int32_t index) {
  TInProgress call("DIO_StreamClose", index);
  return ::DIO_StreamClose(index);
}

uint32_t DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz) {
  TInProgress call("DIO_StreamSetClocks", index);
  return ::DIO_StreamSetClocks(index, receiveHz, sendHz);
}

uint32_t DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
  // The word count can stretch the limit: by default 131072 words at 1024 a second take 128 s, and
  // the 10 s margin makes 138 s.
  TInProgress call("DIO_StreamFrame", index, words);
  return ::DIO_StreamFrame(index, words, buffer, bytes);
}

}  // namespace station::watched
