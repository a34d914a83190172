// What the station and its device host say to each other: a small, versioned,
// length-prefixed binary protocol, defined here and nowhere else. Every
// message is
//
//   u32 size     bytes after this field: 8 + the payload
//   u32 id       the request's id; a reply carries its request's
//   u16 op       the call (TOp)
//   u16 zero     reserved, 0
//   payload      the call's arguments, or its results
//
// little-endian throughout (both ends are x86). The payloads, request then
// reply ("nulls": bit n set when the call's n-th pointer is null):
//
//   Hello                  u32 magic, u32 version | u32 magic, u32 version
//   GetDevices             -                      | u32 mask
//   GetDeviceByEEPROMData  u32 offset, u32 size, u8 nulls, [size bytes] | i32 index
//   QueryDeviceInfo        i32 index, u8 nulls (pid, name, dioBytes, counters),
//                          u32 name capacity      | u32 result, u32 pid, u32 name size,
//                                                   [name bytes], u32 dioBytes, u32 counters
//   TORVEL_CloseDevice     i32 index              | u32 result
//   TORVEL_ClearFIFO       i32 index, u32 mode    | u32 result
//   DIO_ConfigureEx        i32 index, u8 nulls, u8 out mask, u32 data, u8 tristate mask | u32 result
//   DIO_WriteAll           i32 index, u8 nulls, u32 data | u32 result
//   DIO_ReadAll            i32 index, u8 nulls    | u32 result, u32 data
//   DIO_StreamOpen         i32 index, i32 isRead  | u32 result
//   DIO_StreamClose        i32 index              | u32 result
//   DIO_StreamSetClocks    i32 index, u8 nulls, f64 receive, f64 send | u32 result, f64, f64
//   DIO_StreamFrame        i32 index, u32 words, u8 flags (kFrame*), [words * 2 bytes
//                          when kFrameSends]      | u32 result, u32 bytes, u32 n, [n bytes
//                                                   of the buffer when kFrameReceives]
//   CallWaiting            u32 id of a call in flight | u8 1 while the host's
//                          thread serving that call sleeps in the library, else 0
//
// A request the host will not pass to the library (an index outside 0..31,
// arguments cut short or running on, a frame longer than kMaxFrameWords, an
// EEPROM read longer than kMaxEepromBytes) gets a reply of its own type,
// Refused, carrying its id:
//
//   Refused                                       | u32 error code (87)
//
// The client speaks first, with Hello and its version (MakeHello); a host of
// another version answers with its own and hangs up. Nothing read is trusted
// on either side: a size beyond the largest message, or a reply that is not
// the one its call awaits (another id or op, a payload shorter or longer than
// the call's), ends the exchange.
//
// Version 3 gave a refusal its own type; version 2 told it by a reply of 4
// bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "devices/TorvelApi.h"

namespace host {

constexpr uint32_t kProtocolVersion = 3;
constexpr uint32_t kHelloMagic = 0x54444831;  // "TDH1"

// The longest frame a call may move: four times the station's longest.
constexpr uint32_t kMaxFrameWords = 4 * 65536;
constexpr uint32_t kMaxEepromBytes = 256;
constexpr uint32_t kMaxNameBytes = 256;
constexpr uint32_t kHeaderBytes = 8;  // id, op, reserved
constexpr uint32_t kMaxMessageBytes = kHeaderBytes + 64 + 2 * kMaxFrameWords;

// DIO_StreamFrame's flags.
constexpr uint8_t kFrameNullBuffer = 1;
constexpr uint8_t kFrameNullBytes = 2;
constexpr uint8_t kFrameSends = 4;     // the buffer's words go to the host
constexpr uint8_t kFrameReceives = 8;  // the words the call moved come back

// The code of a refusal: Windows' "invalid parameter", as the library gives
// for bad input.
constexpr uint32_t kErrInvalidParameter = torvel::kErrorInvalidParameter;

enum class TOp : uint16_t {
  opHello = 0,
  opGetDevices,
  opGetDeviceByEEPROMData,
  opQueryDeviceInfo,
  opCloseDevice,
  opClearFIFO,
  opConfigureEx,
  opWriteAll,
  opReadAll,
  opStreamOpen,
  opStreamClose,
  opStreamSetClocks,
  opStreamFrame,
  opCallWaiting,
  opRefused,
  opCount
};

// The device library's name of the call ("DIO_ReadAll").
const char* OpName(TOp op);

// A message without its size field.
struct TMessage {
  uint32_t Id = 0;
  TOp Op = TOp::opHello;
  std::vector<uint8_t> Payload;
};

// The bytes of `message`, its size field first.
std::vector<uint8_t> Encode(const TMessage& message);

// The message in `body` (the bytes after the size field); none with `why`
// when it is not one.
std::optional<TMessage> Decode(const uint8_t* body, uint32_t size, std::string& why);

// Appends fields to a payload.
class TWriter {
 public:
  explicit TWriter(std::vector<uint8_t>& out) : Out_(out) {}
  TWriter& U8(uint8_t v) { return Raw(&v, 1); }
  TWriter& U16(uint16_t v) { return Raw(&v, 2); }
  TWriter& U32(uint32_t v) { return Raw(&v, 4); }
  TWriter& I32(int32_t v) { return Raw(&v, 4); }
  TWriter& F64(double v) { return Raw(&v, 8); }
  TWriter& Raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Out_.insert(Out_.end(), bytes, bytes + size);
    return *this;
  }

 private:
  std::vector<uint8_t>& Out_;
};

// The greeting either end sends, with the version it speaks.
TMessage MakeHello(uint32_t version);
// The version a greeting names; none when `message` is not a greeting.
std::optional<uint32_t> HelloVersion(const TMessage& message);

// A refusal of `request`, with its error code.
TMessage MakeRefusal(const TMessage& request, uint32_t code);

// Reads fields from a payload; once a read runs past the end, every read
// fails and Ok() says so.
class TReader {
 public:
  explicit TReader(const std::vector<uint8_t>& in) : Data_(in.data()), Size_(in.size()) {}
  TReader(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  uint8_t U8() { return Get<uint8_t>(); }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  double F64() { return Get<double>(); }
  // `size` bytes, or null when fewer are left.
  const uint8_t* Bytes(size_t size) {
    if (!Ok_ || size > Size_ - At_) {
      Ok_ = false;
      return nullptr;
    }
    const uint8_t* at = Data_ + At_;
    At_ += size;
    return at;
  }
  bool Ok() const { return Ok_; }
  // Everything read, and nothing left over.
  bool Done() const { return Ok_ && At_ == Size_; }

 private:
  template <typename T>
  T Get() {
    T value{};
    if (const uint8_t* at = Bytes(sizeof(T))) std::memcpy(&value, at, sizeof(T));
    return value;
  }
  const uint8_t* Data_;
  size_t Size_;
  size_t At_ = 0;
  bool Ok_ = true;
};

}  // namespace host
