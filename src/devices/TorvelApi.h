// The board maker's device library, as the station calls it.
//
// These are the only functions through which the station reaches a board.
// Which library provides them is chosen at link time (see the top-level
// CMakeLists.txt): the bench simulator by default, or the maker's library.
#pragma once

#include <cstdint>

// The library's calling convention: the platform's C convention, unless the
// build says the maker's 32-bit Windows DLL uses __stdcall
// (STATION_DEVICE_STDCALL), so that its import library links either way.
#if defined(STATION_DEVICE_STDCALL) && defined(_WIN32) && defined(__i386__)
#define TORVEL_CALL __stdcall
#else
#define TORVEL_CALL
#endif

extern "C" {

// Bit n set when device index n is present.
uint32_t TORVEL_CALL GetDevices(void);

// Index of a board whose EEPROM holds `size` bytes of `data` at `offset`;
// -1 when there is none.
int32_t TORVEL_CALL GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data);

// The board's product id in *pid; the other outputs may be null.
uint32_t TORVEL_CALL QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                                     uint32_t* counters);

uint32_t TORVEL_CALL TORVEL_CloseDevice(int32_t index);

// mode: 1 plain, 0 hard.
uint32_t TORVEL_CALL TORVEL_ClearFIFO(int32_t index, uint32_t mode);

// Output mask: ports A..D are bits 0..3. Tristate mask: same bit order.
uint32_t TORVEL_CALL DIO_ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask);
uint32_t TORVEL_CALL DIO_WriteAll(int32_t index, uint32_t* data);
uint32_t TORVEL_CALL DIO_ReadAll(int32_t index, uint32_t* data);

// isRead: -1 opens the stream to receive, 0 to send.
uint32_t TORVEL_CALL DIO_StreamOpen(int32_t index, int32_t isRead);
uint32_t TORVEL_CALL DIO_StreamClose(int32_t index);

// Clock rates in Hz; 0 = the board generates no such clock.
uint32_t TORVEL_CALL DIO_StreamSetClocks(int32_t index, double* receiveHz, double* sendHz);

// Blocks until `words` 16-bit words have moved or the call failed;
// *bytes is what moved, which can be less than asked when receiving.
uint32_t TORVEL_CALL DIO_StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes);

}  // extern "C"

namespace torvel {

constexpr int32_t kMaxDevices = 32;
constexpr int32_t kNoDevice = -1;

// A device index the library knows: 0..31.
constexpr bool ValidIndex(int32_t index) { return index >= 0 && index < kMaxDevices; }

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDeviceRemoved = 1617;

constexpr int32_t kStreamReceive = -1;
constexpr int32_t kStreamSend = 0;

constexpr uint32_t kClearFifoPlain = 1;
constexpr uint32_t kClearFifoHard = 0;

// Board types accepted as a board under test.
constexpr uint32_t kPid800C = 0x800C;  // 128 KiB FIFO
constexpr uint32_t kPid800D = 0x800D;  // cannot send a stream
constexpr uint32_t kPid800E = 0x800E;  // cannot receive a stream
constexpr uint32_t kPid800F = 0x800F;
constexpr uint32_t kFirstTestPid = kPid800C;
constexpr uint32_t kLastTestPid = kPid800F;

}  // namespace torvel
