/*
 * Puts 320 static patterns on the cable, with each board in turn driving ports A-C, and compares
 * what the two ends read. RunSlowDio runs the two sub-tests; each configures both boards, writes
 * and reads the patterns, and gathers wrong bits in a TMismatchRecord that sums them up at the
 * end. Failures mark the run as failed but let the sub-tests go on; a disconnected board ends the
 * sequence.
 */
#include "SlowDio.h"

#include "Engine.h"
#include "HexText.h"
#include "TestRun.h"

namespace station {

namespace {

constexpr int kPatternCount = 320;
// Ports A-C are the low 24 bits of a DIO word, port D the top 8.
constexpr uint32_t kPortsAbc = 0x00FFFFFF;
constexpr uint32_t kPortD = 0xFF000000;
constexpr uint8_t kOutAbc = 0x07;
constexpr uint8_t kOutD = 0x08;

// Which board drives ports A-C in a sub-test; the other drives port D.
struct TSubTest {
  const char* Name;
  bool UutDrivesAbc;
};

TSectionEnd RunSubTest(TEngine& s, TRunContext& run, const TSubTest& sub) {
  TCheckedOps& ops = s.Checks;
  const int32_t ref = s.Detection.RefIndex;
  const int32_t uut = s.Detection.UutIndex;
  const int32_t abcDriver = sub.UutDrivesAbc ? uut : ref;
  const int32_t dDriver = sub.UutDrivesAbc ? ref : uut;

  run.SectionLine = s.ResultLog.AddResultLine(std::string(sub.Name) + ": ");
  run.SectionFailed = false;
  s.Record.Enter(sections::kSlowDio, sub.Name);
  // The board under test is configured first in both sub-tests.
  if (ops.ConfigureDio(uut, sub.UutDrivesAbc ? kOutAbc : kOutD, 0xFFFFFFFF, 0x00)) run.SectionFailed = true;
  if (ops.ConfigureDio(ref, sub.UutDrivesAbc ? kOutD : kOutAbc, 0xFFFFFFFF, 0x00)) run.SectionFailed = true;
  if (run.SectionFailed) run.RunResult = tsFailed;

  TMismatchRecord record;
  auto mismatch = [&](uint32_t received, uint32_t driven) {
    if (!record.RecordMismatch(s.ResultLog, received, driven)) return false;
    // RecordMismatch has already counted this one, so 1 means the first. The line must reach the
    // row before its verdict does.
    if (record.MismatchCount == 1) s.Record.NoteFailure(record.FirstLine);
    return true;
  };
  for (int i = 0; i < kPatternCount; ++i) {
    const uint32_t p = SlowPattern(i);
    uint32_t abcSide = 0, dSide = 0;
    // The board driving A-C writes and reads first.
    if (ops.WriteDio(abcDriver, p)) run.SectionFailed = true;
    if (ops.WriteDio(dDriver, p)) run.SectionFailed = true;
    if (ops.ReadDio(abcDriver, abcSide)) run.SectionFailed = true;
    if (ops.ReadDio(dDriver, dSide)) run.SectionFailed = true;
    // Each side's reading of the lines the other side drives.
    const uint32_t received = (dSide & kPortsAbc) | (abcSide & kPortD);
    const uint32_t driven = (abcSide & kPortsAbc) | (dSide & kPortD);
    // One pattern counts as one mismatch at most, as the second check runs when the first finds
    // nothing. If p is 01010101 and both ends read 01010100, the ends agree and the second check
    // logs the difference 00000001 as a low bit.
    if (mismatch(received, driven)) run.SectionFailed = true;
    // Both boards can agree on a level neither wrote: a dead driver or a
    // line stuck on the cable reads the same at both ends. The lines must
    // also carry the pattern itself.
    else if (mismatch(driven, p))
      run.SectionFailed = true;
    // Looked at after each pattern, so the remaining patterns are not tried on a board that is
    // gone. This way out skips the closing configuration and the stuck-bit lines.
    if (ops.RefDisconnected || ops.UutDisconnected) {
      AbortDisconnected(s, run);
      s.ResultLog.AppendVerdict(run.SectionLine, true);
      s.Record.Verdict(TVerdict::vFail);
      return TSectionEnd::seSequenceEnds;
    }
  }

  // A failure here still counts toward the sub-test, so both calls come before the verdict is
  // written.
  if (ops.ConfigureDio(ref, 0x04, 0xFFFFFFFF, 0xFF)) run.SectionFailed = true;
  if (ops.ConfigureDio(uut, 0x08, 0xFFFFFFFF, 0xFF)) run.SectionFailed = true;
  s.ResultLog.AppendVerdict(run.SectionLine, run.SectionFailed);
  s.Record.Verdict(run.SectionFailed ? TVerdict::vFail : TVerdict::vPass);
  if (run.SectionFailed) run.RunResult = tsFailed;
  record.ReportStuckBits(s.ResultLog);
  return TSectionEnd::seContinue;
}

}  // namespace

// i must lie in 0..319, which keeps the shifts within 0..31. For example 165 gives A5A5A5A5, 260
// gives 0000000F and 292 gives FFFFFFF0; 256 gives no bits and 288 all of them.
uint32_t SlowPattern(int i) {
  if (i < 256) return static_cast<uint32_t>(i) * 0x01010101u;
  if (i < 288) return (uint32_t{1} << (i - 256)) - 1;
  return 0xFFFFFFFFu << (i - 288);
}

bool TMismatchRecord::RecordMismatch(TResultLog& log, uint32_t received, uint32_t driven) {
  if (received == driven) return false;
  if (MismatchCount == 0) {
    FirstLine = "Mismatch: " + Hex8(received) + " XOR " + Hex8(driven) + " = " + Hex8(received ^ driven);
    log.AddResultLine(FirstLine);
  } else if (MismatchCount == 1)
    log.AddResultLine("More mismatches...");
  ++MismatchCount;
  // Received 5 against driven 6 adds 1 to HighBits and 2 to LowBits.
  HighBits |= received & ~driven;
  LowBits |= driven & ~received;
  return true;
}

void TMismatchRecord::ReportStuckBits(TResultLog& log) {
  // A bit that was wrong in both directions cannot be stuck at one level, so it leaves both masks.
  // With HighBits 3 and LowBits 1, bit 0 is reported as complex and bit 1 as stuck high.
  const uint32_t both = HighBits & LowBits;
  HighBits &= ~both;
  LowBits &= ~both;
  if (HighBits != 0) log.AddResultLine("Bits that may be stuck high: " + Hex8(HighBits));
  if (LowBits != 0) log.AddResultLine("Bits that may be stuck low: " + Hex8(LowBits));
  if (both != 0) log.AddResultLine("Bits with more complex errors: " + Hex8(both));
  HighBits = LowBits = 0;
}

TSectionEnd RunSlowDio(TEngine& s, TRunContext& run) {
  s.ResultLog.AddResultLine("Slow DIO:");
  for (const TSubTest& sub : {TSubTest{kSlowDioSubTests[0], true}, TSubTest{kSlowDioSubTests[1], false}})
    if (RunSubTest(s, run, sub) == TSectionEnd::seSequenceEnds) return TSectionEnd::seSequenceEnds;
  return TSectionEnd::seContinue;
}

}  // namespace station
