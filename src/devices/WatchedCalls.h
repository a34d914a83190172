// The device library's twelve functions as the station calls them: each one
// the library's own, called directly, while the call is known to be in
// progress (DeviceCallBegins), so that one frozen in the driver is named.
// The names, arguments and results are the library's.
#pragma once

#include "TorvelApi.h"

namespace station::watched {

uint32_t GetDevices();
int32_t GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data);
uint32_t QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                         uint32_t* counters);
uint32_t TORVEL_CloseDevice(int32_t index);
uint32_t TORVEL_ClearFIFO(int32_t index, uint32_t mode);
uint32_t DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask);
uint32_t DIO_WriteAll(int32_t index, uint32_t* data);
uint32_t DIO_ReadAll(int32_t index, uint32_t* data);
uint32_t DIO_StreamOpen(int32_t index, int32_t isRead);
uint32_t DIO_StreamClose(int32_t index);
uint32_t DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz);
uint32_t DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes);

}  // namespace station::watched
