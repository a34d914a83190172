/*
 * Carries one decoded request into the device library and its results back out. DeviceCallHandler
 * picks a handler by op; the handler takes its arguments from the call's In, makes the library
 * call, and appends the results to Out, which fills the payload of the Reply it then moves out.
 * The order matters: the library is reached only after Done() has shown that the payload was
 * exactly as long as its arguments. What a request needs lives in its TCall, and the handlers keep
 * nothing between calls.
 */
#include "server/DeviceCalls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace host {

using torvel::ValidIndex;

// The request is held by reference and must outlive the call. Out refers to Reply's own payload,
// so Reply has to be built before it, and a copied TCall would write into the first one's reply;
// hence no copying.
TCall::TCall(const TMessage& request, TRefuse refuse)
    : Request(request),
      Reply{request.Id, request.Op, {}},
      In(request.Payload),
      Out(Reply.Payload),
      Refuse_(std::move(refuse)) {}

// An index cut short returns true on purpose: Index is then 0, and the caller's later check of In
// answers with Malformed. Returning false would blame an index that was never sent.
bool TCall::ReadIndex() {
  Index = In.I32();
  return !In.Ok() || ValidIndex(Index);
}

// Builds a separate message, so results already written to Reply are not sent. The reason goes to
// the callback only; the other end gets just the code.
TMessage TCall::Refused(const std::string& why) const {
  Refuse_(why);
  return MakeRefusal(Request, kErrInvalidParameter);
}

TMessage TCall::BadIndex() const { return Refused("index " + std::to_string(Index) + " is outside 0..31"); }

namespace {

TMessage GetDevices(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.In.Done()) return call.Malformed();
  call.Out.U32(d.GetDevices());
  return std::move(call.Reply);
}

TMessage GetDeviceByEEPROMData(TCall& call, const torvel::TDeviceTable& d) {
  const uint32_t offset = call.In.U32(), size = call.In.U32();
  const uint8_t nulls = call.In.U8();
  // Ok() rather than Done(), since the EEPROM bytes may still follow. The size is then checked
  // before it is used, so an oversized one is refused by name and not as a short payload.
  if (!call.In.Ok()) return call.Malformed();
  if (size > kMaxEepromBytes) return call.Refused("an EEPROM read of " + std::to_string(size) + " bytes");
  // With the null bit set no bytes may follow, whatever the size says; any that do make Done()
  // fail.
  const uint8_t* data = (nulls & 1) ? nullptr : call.In.Bytes(size);
  if (!call.In.Done()) return call.Malformed();
  // The library takes the bytes through a pointer it may write through.
  std::vector<uint8_t> copy;
  if (data) copy.assign(data, data + size);
  call.Out.I32(d.GetDeviceByEEPROMData(offset, size, data ? copy.data() : nullptr));
  return std::move(call.Reply);
}

// Bit 2 of the nulls covers both the name and its size, which the library gets as a pair. Results
// whose pointer was null keep their initial 0 in the reply, so the reply's layout stays the same.
TMessage QueryDeviceInfo(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint8_t nulls = call.In.U8();
  const uint32_t capacity = call.In.U32();
  if (!call.In.Done()) return call.Malformed();
  uint32_t pid = 0, nameSize = std::min(capacity, kMaxNameBytes), dioBytes = 0, counters = 0;
  // One byte more than the library is told of. A capacity of 1000 is cut to 256 and gets a buffer
  // of 257, all zeros; a capacity of 0 still gives a valid pointer.
  std::vector<char> name(nameSize + 1, '\0');
  const uint32_t result = d.QueryDeviceInfo(call.Index, (nulls & 1) ? nullptr : &pid, (nulls & 2) ? nullptr : &nameSize,
                                            (nulls & 2) ? nullptr : name.data(), (nulls & 4) ? nullptr : &dioBytes,
                                            (nulls & 8) ? nullptr : &counters);
  // Never more than the buffer that was offered.
  const uint32_t shown = (nulls & 2) ? 0 : std::min<uint32_t>(nameSize, static_cast<uint32_t>(name.size() - 1));
  call.Out.U32(result).U32(pid).U32(shown).Raw(name.data(), shown).U32(dioBytes).U32(counters);
  return std::move(call.Reply);
}

TMessage CloseDevice(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  if (!call.In.Done()) return call.Malformed();
  // The library's own error code travels as a result in an ordinary reply. A refusal means the
  // library was not called.
  call.Out.U32(d.CloseDevice(call.Index));
  return std::move(call.Reply);
}

TMessage ClearFIFO(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint32_t mode = call.In.U32();
  if (!call.In.Done()) return call.Malformed();
  call.Out.U32(d.ClearFIFO(call.Index, mode));
  return std::move(call.Reply);
}

TMessage ConfigureEx(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint8_t nulls = call.In.U8();
  // Read one statement at a time, because the order of the reads is the order on the wire. The
  // locals are not const, as the library takes pointers to them.
  uint8_t outMask = call.In.U8();
  uint32_t data = call.In.U32();
  uint8_t triMask = call.In.U8();
  if (!call.In.Done()) return call.Malformed();
  call.Out.U32(d.ConfigureEx(call.Index, (nulls & 1) ? nullptr : &outMask, (nulls & 2) ? nullptr : &data,
                             (nulls & 4) ? nullptr : &triMask));
  return std::move(call.Reply);
}

TMessage WriteAll(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint8_t nulls = call.In.U8();
  uint32_t data = call.In.U32();
  if (!call.In.Done()) return call.Malformed();
  call.Out.U32(d.WriteAll(call.Index, (nulls & 1) ? nullptr : &data));
  return std::move(call.Reply);
}

TMessage ReadAll(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint8_t nulls = call.In.U8();
  if (!call.In.Done()) return call.Malformed();
  // Sent as 0 when the caller's pointer was null or the library left it alone.
  uint32_t data = 0;
  const uint32_t result = d.ReadAll(call.Index, (nulls & 1) ? nullptr : &data);
  call.Out.U32(result).U32(data);
  return std::move(call.Reply);
}

TMessage StreamOpen(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const int32_t isRead = call.In.I32();
  if (!call.In.Done()) return call.Malformed();
  call.Out.U32(d.StreamOpen(call.Index, isRead));
  return std::move(call.Reply);
}

TMessage StreamClose(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  if (!call.In.Done()) return call.Malformed();
  call.Out.U32(d.StreamClose(call.Index));
  return std::move(call.Reply);
}

TMessage StreamSetClocks(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint8_t nulls = call.In.U8();
  double receive = call.In.F64(), send = call.In.F64();
  if (!call.In.Done()) return call.Malformed();
  const uint32_t result =
      d.StreamSetClocks(call.Index, (nulls & 1) ? nullptr : &receive, (nulls & 2) ? nullptr : &send);
  // Both clocks go back even when their pointer was null; that one then returns as it was sent.
  call.Out.U32(result).F64(receive).F64(send);
  return std::move(call.Reply);
}

TMessage StreamFrame(TCall& call, const torvel::TDeviceTable& d) {
  if (!call.ReadIndex()) return call.BadIndex();
  const uint32_t words = call.In.U32();
  const uint8_t flags = call.In.U8();
  if (!call.In.Ok()) return call.Malformed();
  // Must come before the buffer is allocated, as the count is the other end's word. It also keeps
  // words * 2 well inside 32 bits: at most 262144 words, or 524288 bytes.
  if (words > kMaxFrameWords)
    return call.Refused("a frame of " + std::to_string(words) + " words is longer than " +
                        std::to_string(kMaxFrameWords));
  // Starts as zeros, which is what the library sees when the request sends no words.
  std::vector<uint16_t> buffer(words);
  if (flags & kFrameSends) {
    const uint8_t* data = call.In.Bytes(size_t{words} * 2);
    // A frame of no words has no buffer to copy into (its data() may be null).
    if (data && words > 0) std::memcpy(buffer.data(), data, size_t{words} * 2);
  }
  // Also catches a frame cut short: Bytes() then gave null, the copy was skipped, and the library
  // is not called.
  if (!call.In.Done()) return call.Malformed();
  uint32_t bytes = 0;
  const uint32_t result = d.StreamFrame(call.Index, words, (flags & kFrameNullBuffer) ? nullptr : buffer.data(),
                                        (flags & kFrameNullBytes) ? nullptr : &bytes);
  // What came back, never beyond the buffer the request announced.
  const uint32_t back = (flags & kFrameReceives) ? std::min<uint32_t>(bytes, words * 2) : 0;
  call.Out.U32(result).U32(bytes).U32(back).Raw(buffer.data(), back);
  return std::move(call.Reply);
}

}  // namespace

TCallHandler DeviceCallHandler(TOp op) {
  // Built once, on the first call; the language makes that initialization safe when several
  // threads arrive together. Entries not set here stay null, which tells the caller that the
  // request is not a library call. A new op needs its line here to be served.
  static const auto handlers = [] {
    std::array<TCallHandler, static_cast<size_t>(TOp::opCount)> table{};
    table[static_cast<size_t>(TOp::opGetDevices)] = GetDevices;
    table[static_cast<size_t>(TOp::opGetDeviceByEEPROMData)] = GetDeviceByEEPROMData;
    table[static_cast<size_t>(TOp::opQueryDeviceInfo)] = QueryDeviceInfo;
    table[static_cast<size_t>(TOp::opCloseDevice)] = CloseDevice;
    table[static_cast<size_t>(TOp::opClearFIFO)] = ClearFIFO;
    table[static_cast<size_t>(TOp::opConfigureEx)] = ConfigureEx;
    table[static_cast<size_t>(TOp::opWriteAll)] = WriteAll;
    table[static_cast<size_t>(TOp::opReadAll)] = ReadAll;
    table[static_cast<size_t>(TOp::opStreamOpen)] = StreamOpen;
    table[static_cast<size_t>(TOp::opStreamClose)] = StreamClose;
    table[static_cast<size_t>(TOp::opStreamSetClocks)] = StreamSetClocks;
    table[static_cast<size_t>(TOp::opStreamFrame)] = StreamFrame;
    return table;
  }();
  const auto at = static_cast<size_t>(op);
  // opCount equals the table's size, so it and anything above it give null instead of reading past
  // the end.
  return at < handlers.size() ? handlers[at] : nullptr;
}

}  // namespace host
