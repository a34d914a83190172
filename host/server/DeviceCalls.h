// One handler for each call of the device library a station may ask for:
// each reads its arguments, checks them, makes the call through the table
// and writes what came back. A request cut short or run on, an index
// outside 0..31 and a size beyond the protocol's are refused, never passed
// to the library.
#pragma once

#include <functional>
#include <string>

#include "devices/DeviceTable.h"
#include "protocol/Protocol.h"

namespace host {

// One request being answered. The reply is written as it is read.
struct TCall {
  using TRefuse = std::function<void(const std::string& why)>;
  TCall(const TMessage& request, TRefuse refuse);
  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;

  // Reads the board's index; false for one outside 0..31 (one cut short is
  // found by Done).
  bool ReadIndex();
  TMessage Refused(const std::string& why) const;
  TMessage Malformed() const { return Refused("its arguments are cut short or run on"); }
  TMessage BadIndex() const;

  const TMessage& Request;
  TMessage Reply;
  TReader In;
  TWriter Out;  // writes into Reply
  int32_t Index = 0;

 private:
  const TRefuse Refuse_;
};

using TCallHandler = TMessage (*)(TCall& call, const torvel::TDeviceTable& devices);

// The handler of a call of the library's; null for a request that is none
// (the hello, a refusal, and the host's own questions).
TCallHandler DeviceCallHandler(TOp op);

}  // namespace host
