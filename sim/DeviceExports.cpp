// The device library's exported names over the simulated bench, through its
// route: the bench itself unless a test routed them elsewhere.
#include <atomic>

#include "DeviceRoute.h"

namespace sim {

namespace {

// Null stands for the bench's own table, so the exports work before any route has been set.
std::atomic<const torvel::TDeviceTable*> Route{nullptr};

// Read afresh for each exported call, so a new route affects later calls while one already running
// stays in the table it started with. The acquire pairs with the release in RouteDevices: whoever
// sees the new pointer also sees the table contents written before it.
const torvel::TDeviceTable& To() {
  const torvel::TDeviceTable* table = Route.load(std::memory_order_acquire);
  return table ? *table : BenchDevices();
}

}  // namespace

const torvel::TDeviceTable& BenchDevices() {
  // Filled by position, so the order must match the fields of TDeviceTable. The entries point at
  // the direct functions, not at the exported ones, which would lead back through the route and
  // could recurse without end.
  static const torvel::TDeviceTable kBench{
      &direct::GetDevices,         &direct::GetDeviceByEEPROMData, &direct::QueryDeviceInfo,
      &direct::TORVEL_CloseDevice, &direct::TORVEL_ClearFIFO,      &direct::DIO_ConfigureEx,
      &direct::DIO_WriteAll,       &direct::DIO_ReadAll,           &direct::DIO_StreamOpen,
      &direct::DIO_StreamClose,    &direct::DIO_StreamSetClocks,   &direct::DIO_StreamFrame};
  return kBench;
}

void RouteDevices(const torvel::TDeviceTable* table) { Route.store(table, std::memory_order_release); }

}  // namespace sim

extern "C" {

// The exports pass arguments and results through unchanged and hold no lock, leaving all checks to
// the table's function.
uint32_t TORVEL_CALL GetDevices(void) { return sim::To().GetDevices(); }
int32_t TORVEL_CALL GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data) {
  return sim::To().GetDeviceByEEPROMData(offset, size, data);
}
uint32_t TORVEL_CALL QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                                     uint32_t* counters) {
  return sim::To().QueryDeviceInfo(index, pid, nameSize, name, dioBytes, counters);
}
uint32_t TORVEL_CALL TORVEL_CloseDevice(int32_t index) { return sim::To().CloseDevice(index); }
uint32_t TORVEL_CALL TORVEL_ClearFIFO(int32_t index, uint32_t mode) { return sim::To().ClearFIFO(index, mode); }
uint32_t TORVEL_CALL DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask) {
  return sim::To().ConfigureEx(index, outMask, data, triMask);
}
uint32_t TORVEL_CALL DIO_WriteAll(int32_t index, uint32_t* data) { return sim::To().WriteAll(index, data); }
uint32_t TORVEL_CALL DIO_ReadAll(int32_t index, uint32_t* data) { return sim::To().ReadAll(index, data); }
uint32_t TORVEL_CALL DIO_StreamOpen(int32_t index, int32_t isRead) { return sim::To().StreamOpen(index, isRead); }
uint32_t TORVEL_CALL DIO_StreamClose(int32_t index) { return sim::To().StreamClose(index); }
uint32_t TORVEL_CALL DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz) {
  return sim::To().StreamSetClocks(index, receiveHz, sendHz);
}
uint32_t TORVEL_CALL DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes) {
  return sim::To().StreamFrame(index, words, buffer, bytes);
}

}  // extern "C"
