// The twelve device functions as a table of pointers: what the device host
// serves, whichever library fills it (the maker's, or the simulator's own).
#pragma once

#include "TorvelApi.h"

namespace torvel {

struct TDeviceTable {
  uint32_t(TORVEL_CALL* GetDevices)(void);
  int32_t(TORVEL_CALL* GetDeviceByEEPROMData)(uint32_t offset, uint32_t size, uint8_t* data);
  uint32_t(TORVEL_CALL* QueryDeviceInfo)(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name,
                                         uint32_t* dioBytes, uint32_t* counters);
  uint32_t(TORVEL_CALL* CloseDevice)(int32_t index);
  uint32_t(TORVEL_CALL* ClearFIFO)(int32_t index, uint32_t mode);
  uint32_t(TORVEL_CALL* ConfigureEx)(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask);
  uint32_t(TORVEL_CALL* WriteAll)(int32_t index, uint32_t* data);
  uint32_t(TORVEL_CALL* ReadAll)(int32_t index, uint32_t* data);
  uint32_t(TORVEL_CALL* StreamOpen)(int32_t index, int32_t isRead);
  uint32_t(TORVEL_CALL* StreamClose)(int32_t index);
  uint32_t(TORVEL_CALL* StreamSetClocks)(int32_t index, double* receiveHz, double* sendHz);
  uint32_t(TORVEL_CALL* StreamFrame)(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes);
};

// The table of the functions this program is linked with.
inline TDeviceTable LinkedDevices() {
  return {&::GetDevices,       &::GetDeviceByEEPROMData, &::QueryDeviceInfo,     &::TORVEL_CloseDevice,
          &::TORVEL_ClearFIFO, &::DIO_ConfigureEx,       &::DIO_WriteAll,        &::DIO_ReadAll,
          &::DIO_StreamOpen,   &::DIO_StreamClose,       &::DIO_StreamSetClocks, &::DIO_StreamFrame};
}

}  // namespace torvel
