/*
 * Turns a byte stream into whole messages, each a 4-byte size followed by that many bytes of body.
 * Read gets both through ReadExact, which empties the read-ahead buffer before it asks ReadSome
 * for more, and hands the body to Decode. Write sends Encode's bytes as they are.
 */
#include "protocol/Channel.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr size_t kReadAhead = 64 * 1024;

}  // namespace

bool TChannel::ReadExact(void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0) {
    if (ReadAt_ < ReadEnd_) {
      const size_t taken = std::min(size, ReadEnd_ - ReadAt_);
      std::memcpy(at, ReadBuffer_.data() + ReadAt_, taken);
      ReadAt_ += taken;
      at += taken;
      size -= taken;
      continue;
    }
    // The buffer is empty by now, so bypassing it keeps the bytes in order.
    if (size >= kReadAhead) {  // a long frame: straight into its place
      const size_t got = ReadSome(at, size);
      if (got == 0) return false;
      at += got;
      size -= got;
      continue;
    }
    if (ReadBuffer_.empty()) ReadBuffer_.resize(kReadAhead);
    ReadAt_ = 0;
    ReadEnd_ = ReadSome(ReadBuffer_.data(), ReadBuffer_.size());
    if (ReadEnd_ == 0) return false;
  }
  return true;
}

std::optional<TMessage> TChannel::Read(std::string& why) {
  uint32_t size = 0;
  if (!ReadExact(&size, sizeof size)) {
    why = "the channel ended";
    return std::nullopt;
  }
  // Checked before the body is allocated, since the size comes from the other end.
  if (size > kMaxMessageBytes) {
    why = "a message of " + std::to_string(size) + " bytes is longer than any call needs";
    return std::nullopt;
  }
  std::vector<uint8_t> body(size);
  if (!ReadExact(body.data(), size)) {
    why = "a message was cut short: the channel ended inside it";
    return std::nullopt;
  }
  return Decode(body.data(), size, why);
}

bool TChannel::Write(const TMessage& message) {
  const std::vector<uint8_t> bytes = Encode(message);
  std::lock_guard lock(WriteMutex_);
  const uint8_t* at = bytes.data();
  // WriteSome may take only part; the lock is held until the rest has gone.
  size_t left = bytes.size();
  while (left > 0) {
    const size_t sent = WriteSome(at, left);
    if (sent == 0) return false;
    at += sent;
    left -= sent;
  }
  return true;
}

}  // namespace host
