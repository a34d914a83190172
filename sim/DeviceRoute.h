// Where the device library's exported names lead: straight to the simulated
// bench, or, for the tests that run the station through the device host in
// one process, to the host's client, whose host then calls the bench
// straight.
#pragma once

#include "devices/DeviceTable.h"

namespace sim {

namespace direct {
uint32_t TORVEL_CALL GetDevices(void);
int32_t TORVEL_CALL GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data);
uint32_t TORVEL_CALL QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                                     uint32_t* counters);
uint32_t TORVEL_CALL TORVEL_CloseDevice(int32_t index);
uint32_t TORVEL_CALL TORVEL_ClearFIFO(int32_t index, uint32_t mode);
uint32_t TORVEL_CALL DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask);
uint32_t TORVEL_CALL DIO_WriteAll(int32_t index, uint32_t* data);
uint32_t TORVEL_CALL DIO_ReadAll(int32_t index, uint32_t* data);
uint32_t TORVEL_CALL DIO_StreamOpen(int32_t index, int32_t isRead);
uint32_t TORVEL_CALL DIO_StreamClose(int32_t index);
uint32_t TORVEL_CALL DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz);
uint32_t TORVEL_CALL DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes);
}  // namespace direct

// The bench's own functions.
const torvel::TDeviceTable& BenchDevices();

// Sends the exported names to `table` from now on; null sends them back to
// the bench. The table must outlive its use.
void RouteDevices(const torvel::TDeviceTable* table);

}  // namespace sim
