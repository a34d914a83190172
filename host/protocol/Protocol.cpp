/*
 * Turns the host's messages into the bytes that travel on a channel and back again. Encode puts
 * the size field in front. Decode expects that field to be gone already and is given only the
 * bytes after it, so the two are not exact mirrors. The greeting and the refusal are ordinary
 * messages built with the same TWriter, and they pass through Encode like the rest.
 */
#include "protocol/Protocol.h"

#include <bit>

namespace host {

// TWriter and TReader copy values as they lie in memory, with no byte swapping, so the machine's
// order is the wire's order.
static_assert(std::endian::native == std::endian::little, "the protocol is little-endian, as its hosts are");

const char* OpName(TOp op) {
  // Indexed by TOp's value, so the order must follow the enum. opCount itself falls just past the
  // end and gives "unknown".
  static const char* const kNames[] = {"Hello",           "GetDevices",         "GetDeviceByEEPROMData",
                                       "QueryDeviceInfo", "TORVEL_CloseDevice", "TORVEL_ClearFIFO",
                                       "DIO_ConfigureEx", "DIO_WriteAll",       "DIO_ReadAll",
                                       "DIO_StreamOpen",  "DIO_StreamClose",    "DIO_StreamSetClocks",
                                       "DIO_StreamFrame", "CallWaiting",        "Refused"};
  const auto n = static_cast<size_t>(op);
  return n < std::size(kNames) ? kNames[n] : "unknown";
}

TMessage MakeHello(uint32_t version) {
  TMessage hello{0, TOp::opHello, {}};
  TWriter(hello.Payload).U32(kHelloMagic).U32(version);
  return hello;
}

std::optional<uint32_t> HelloVersion(const TMessage& message) {
  TReader in(message.Payload);
  const uint32_t magic = in.U32();
  const uint32_t version = in.U32();
  // The reads above need no check of their own: one that runs past the end yields 0 and makes
  // Done() false. The version is returned whatever it is; comparing it is left to the caller.
  if (message.Op != TOp::opHello || !in.Done() || magic != kHelloMagic) return std::nullopt;
  return version;
}

TMessage MakeRefusal(const TMessage& request, uint32_t code) {
  TMessage refusal{request.Id, TOp::opRefused, {}};
  TWriter(refusal.Payload).U32(code);
  return refusal;
}

std::vector<uint8_t> Encode(const TMessage& message) {
  std::vector<uint8_t> bytes;
  bytes.reserve(4 + kHeaderBytes + message.Payload.size());
  // The size leaves out its own four bytes: a payload of 4 gives a size field of 12 and 16 bytes
  // in all.
  TWriter(bytes)
      .U32(static_cast<uint32_t>(kHeaderBytes + message.Payload.size()))
      .U32(message.Id)
      .U16(static_cast<uint16_t>(message.Op))
      .U16(0)
      .Raw(message.Payload.data(), message.Payload.size());
  return bytes;
}

std::optional<TMessage> Decode(const uint8_t* body, uint32_t size, std::string& why) {
  if (size < kHeaderBytes) {
    why = "a message of " + std::to_string(size) + " bytes is shorter than its header";
    return std::nullopt;
  }
  TReader in(body, size);
  TMessage message;
  message.Id = in.U32();
  const uint16_t op = in.U16();
  const uint16_t reserved = in.U16();
  // Checked before the cast, so that a TOp made here names a listed request and can index the
  // tables built on it.
  if (op >= static_cast<uint16_t>(TOp::opCount)) {
    why = "unknown request " + std::to_string(op);
    return std::nullopt;
  }
  if (reserved != 0) {
    why = "a reserved field is not 0";
    return std::nullopt;
  }
  message.Op = static_cast<TOp>(op);
  message.Payload.assign(body + kHeaderBytes, body + size);
  return message;
}

}  // namespace host
