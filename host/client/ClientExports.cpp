// The device library's twelve functions for a station built on the device
// host (-DSTATION_DEVICE_LIBRARY=host): every call goes to the host process,
// started on first use.
#include "client/HostProcess.h"
#include "client/StationClient.h"
#include "devices/TorvelApi.h"
#include "platform/ThreadState.h"

namespace host {

THostClient& StationClient() {
  // Never destroyed: a worker abandoned after a lock-up may call in while
  // the program exits.
  static auto* client = [] {
    auto* made =
        new host::THostClient([](std::string& why) { return host::StartHostProcess(host::HostProgram(), {}, why); });
    // The FIFO check asks whether its writer's call waits in the library;
    // the writer itself only ever waits on the channel.
    station::SetCallWaitingProbe([made](int threadId) { return made->CallWaiting(threadId); });
    return made;
  }();
  return *client;
}

}  // namespace host

namespace {

host::THostClient& Client() { return host::StationClient(); }

}  // namespace

extern "C" {

uint32_t TORVEL_CALL GetDevices(void) { return Client().GetDevices(); }
int32_t TORVEL_CALL GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data) {
  return Client().GetDeviceByEEPROMData(offset, size, data);
}
uint32_t TORVEL_CALL QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                                     uint32_t* counters) {
  return Client().QueryDeviceInfo(index, pid, nameSize, name, dioBytes, counters);
}
uint32_t TORVEL_CALL TORVEL_CloseDevice(int32_t index) { return Client().CloseDevice(index); }
uint32_t TORVEL_CALL TORVEL_ClearFIFO(int32_t index, uint32_t mode) { return Client().ClearFIFO(index, mode); }
uint32_t TORVEL_CALL DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
  return Client().ConfigureEx(index, outMask, data, triMask);
}
uint32_t TORVEL_CALL DIO_WriteAll(int32_t index, uint32_t* data) { return Client().WriteAll(index, data); }
uint32_t TORVEL_CALL DIO_ReadAll(int32_t index, uint32_t* data) { return Client().ReadAll(index, data); }
uint32_t TORVEL_CALL DIO_StreamOpen(int32_t index, int32_t isRead) { return Client().StreamOpen(index, isRead); }
uint32_t TORVEL_CALL DIO_StreamClose(int32_t index) { return Client().StreamClose(index); }
uint32_t TORVEL_CALL DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz) {
  return Client().StreamSetClocks(index, receiveHz, sendHz);
}
uint32_t TORVEL_CALL DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
  return Client().StreamFrame(index, words, buffer, bytes);
}

}  // extern "C"
