/*
 * Sends the stream pattern through one board and receives it through the other, on two threads
 * that share the run's buffers and report through the queues of their worker context. The writer
 * sends WriteBuffer in one call; the reader fills ReadBuffer frame by frame and compares each
 * received frame with the same stretch of WriteBuffer. Both close their stream even after a failed
 * call and set Done last, so whoever sees Done can read the other results.
 */
#include "StreamWorkers.h"

#include "HexText.h"
#include "devices/CheckedOps.h"
#include "devices/TorvelApi.h"
#include "devices/WatchedCalls.h"

namespace station {

namespace {

const char* const kLineBreak = "\r\n";

void AppendWord(std::string& detail, uint32_t j, uint16_t got, uint16_t expected) {
  detail += '@';
  AppendHex(detail, j, 4);
  detail += " got ";
  AppendHex(detail, got, 4);
  detail += " expected ";
  AppendHex(detail, expected, 4);
}

}  // namespace

TIOThread::TIOThread(TIOThreadSetup setup)
    : DeviceIndex(setup.DeviceIndex),
      RefIndex_(setup.RefIndex),
      Buffers_(std::move(setup.Buffers)),
      Workers_(std::move(setup.Workers)) {}

std::string TIOThread::BoardName() const { return station::BoardName(DeviceIndex, RefIndex_); }

void TIOThread::QueueLogLine(std::string text) { Workers_->LogQueue.Queue(std::move(text)); }

void TIOThread::QueueFailureLine(std::string text) {
  // The copy has to come before the move below, which gives the text away.
  if (FirstFailureLine.empty()) FirstFailureLine = text;
  QueueLogLine(std::move(text));
}

void TWriteThread::Execute() {
  uint32_t bytes = 0;
  // The length goes in as words, but the count comes back in bytes.
  const uint32_t code = watched::DIO_StreamFrame(DeviceIndex, static_cast<uint32_t>(Buffers_->WriteBuffer.size()),
                                                 Buffers_->WriteBuffer.data(), &bytes);
  if (code != torvel::kSuccess) {
    QueueFailureLine("  Error " + std::to_string(code) + " writing frame to " + BoardName() + ".");
    CallFailed = true;
    Failed = true;
  } else {
    QueueLogLine("    Successfully wrote " + std::to_string(bytes) + " to " + BoardName() + ".");
  }
  watched::DIO_StreamClose(DeviceIndex);
  Done = true;
}

void TReadThread::Execute() {
  std::string detail;
  for (int iReadFrame = 0; iReadFrame < kReadFrames; ++iReadFrame) {
    QueueLogLine("  for iReadFrame := 0 to 3 do begin: loop= " + std::to_string(iReadFrame));
    if (StopRequested()) break;
    const TFrameEnd end = ReceiveFrame(iReadFrame, detail);
    if (end == TFrameEnd::feStopped) break;
    if (end == TFrameEnd::feError) continue;  // an unreceived frame is not checked
    CheckFrame(iReadFrame, detail);
    // MismatchCount_ runs across the frames, so after a first mismatch the later checked frames
    // are queued too, even if they match. The clear gives the moved-from string a known state
    // again.
    if (MismatchCount_ > 0 || Workers_->VerboseLog) Workers_->DetailQueue.Queue(std::move(detail));
    detail.clear();
  }

  watched::DIO_StreamClose(DeviceIndex);
  if (!StopRequested()) {
    // Bits seen wrong in both directions are taken out of both masks and reported apart.
    const uint16_t both = HighBits_ & LowBits_;
    HighBits_ &= ~both;
    LowBits_ &= ~both;
    if (HighBits_ != 0) QueueLogLine("\tBits that may be stuck high: " + Hex4(HighBits_));
    if (LowBits_ != 0) QueueLogLine("\tBits that may be stuck low: " + Hex4(LowBits_));
    if (both != 0) QueueLogLine("\tBits with more complex errors: " + Hex4(both));
  }
  Done = true;
}

TReadThread::TFrameEnd TReadThread::ReceiveFrame(int iReadFrame, std::string& detail) {
  uint32_t remaining = kReadFrameWords;
  while (true) {
    // Each frame has its fixed place in the buffer, and a short transfer goes on where it stopped.
    // In frame 1, after 8192 bytes (4096 words), remaining is 12288 and the next call writes from
    // word 20480.
    const size_t at = static_cast<size_t>(iReadFrame) * kReadFrameWords + kReadFrameWords - remaining;
    uint32_t bytes = 0;
    const uint32_t code = watched::DIO_StreamFrame(DeviceIndex, remaining, &Buffers_->ReadBuffer[at], &bytes);
    // Asked before the code is looked at, so a call that returns after a stop request neither logs
    // a line nor sets a failure flag here.
    if (StopRequested()) return TFrameEnd::feStopped;
    if (code != torvel::kSuccess) {
      CallFailed = true;
      Failed = true;
      QueueFailureLine("  Error " + std::to_string(code) + " reading frame from " + BoardName() + ".");
      return TFrameEnd::feError;
    }
    std::string line = "    StreamFrame read " + std::to_string(bytes) + " from " + BoardName();
    // Assigned, not appended: the detail text keeps the line of the frame's last transfer, and
    // anything a failed frame left is dropped.
    detail = line + kLineBreak;
    QueueLogLine(std::move(line));
    // A library that reports more than was asked must not move the next
    // call past the end of the frame.
    if (bytes >= 2 * remaining) {
      QueueLogLine("    All expected data read, breaking out of repeat.");
      return TFrameEnd::feRead;
    }
    remaining -= bytes / 2;
    QueueLogLine("    Bytes Remaining to transfer: " + std::to_string(2 * remaining));
  }
}

void TReadThread::CheckFrame(int iReadFrame, std::string& detail) {
  const auto& read = Buffers_->ReadBuffer;
  const auto& expected = Buffers_->WriteBuffer;
  const uint32_t first = static_cast<uint32_t>(iReadFrame) * kReadFrameWords;
  // A matching word takes 30 characters with its line break, so 32 per word suffice until
  // mismatches add their mark.
  if (Workers_->VerboseLog) detail.reserve(detail.size() + kReadFrameWords * 32);
  for (uint32_t j = first; j < first + kReadFrameWords; ++j) {
    const uint16_t got = read[j];
    const uint16_t want = expected[j];
    // Read once per word, so the tests below agree with each other even if the flag changes in
    // between.
    const bool verbose = Workers_->VerboseLog;
    if (verbose) AppendWord(detail, j, got, want);
    if (got != want) {
      if (!verbose) AppendWord(detail, j, got, want);
      Failed = true;
      detail += " --- fail";
      HighBits_ |= got & ~want;
      LowBits_ |= want & ~got;
      // A stop request is looked for at mismatches alone; matching words are checked on to the end
      // of the frame.
      if (StopRequested()) return;
      // Counts 0 to 19 queue a line each and count 20 the closing notice; later mismatches appear
      // in the detail text alone.
      if (MismatchCount_ < kMismatchLines)
        QueueFailureLine("\tMismatch @ " + Hex(j) + ": " + Hex4(got) + " <> " + Hex4(want));
      else if (MismatchCount_ == kMismatchLines)
        QueueLogLine("\tMore mismatches...");
      ++MismatchCount_;
      detail += kLineBreak;
    }
    if (verbose) detail += kLineBreak;
  }
}

}  // namespace station
