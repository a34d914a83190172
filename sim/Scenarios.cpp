/*
 * Holds a table of named bench setups and applies one by name. Each entry's function states only
 * how it differs from the default bench, so SetUpScenario restores that default before running it.
 * The entries work through the public control functions, which take the bench lock themselves.
 */
#include "Scenarios.h"

#include "SimBench.h"

namespace sim {

namespace {

// These must match the slots that PlugDefault fills.
constexpr int kRef = 0;
constexpr int kUut = 1;

}  // namespace

const std::vector<TScenario>& Scenarios() {
  // Built once and kept, so pointers returned by FindScenario stay valid.
  static const std::vector<TScenario> kScenarios{
      {"default", "reference board (0x800F) at 0, a 0x800C board under test at 1, cabled, no faults", [] {}},
      {"no-reference", "the reference board is missing", [] { Unplug(kRef); }},
      {"no-board-under-test", "the board under test is missing", [] { Unplug(kUut); }},
      {"two-boards-under-test", "a second 0x800C board at 2: which one is under test?",
       [] { Plug(2, TestBoard(0x800C)); }},
      {"board-800D", "a 0x800D board under test: it cannot send, tests 0 and 1 are skipped",
       [] { Plug(kUut, TestBoard(0x800D)); }},
      {"board-800E", "a 0x800E board under test: it cannot receive, tests 2 and 3 are skipped",
       [] { Plug(kUut, TestBoard(0x800E)); }},
      {"no-cable", "the 1:1 cable is not connected", [] { Disconnect(); }},
      {"stuck-line", "line 8 of the board under test reads high", [] { SetReadStuck(kUut, 0x00000100, 0); }},
      {"corrupted-word", "the reference board receives word 0x4000 of each stream with bit 0 flipped",
       [] { CorruptReceivedWord(kRef, 0x4000, 0x0001); }},
      {"short-receive", "the reference board's first receive call returns 8192 bytes only",
       [] { SetShortReceive(kRef, 8192, 1); }},
      {"stalled-reader", "the reference board's stream stalls: test 0 locks up after 32 seconds",
       [] { SetStalled(kRef, true); }},
      {"unplugged-in-slow-dio", "the board under test is unplugged on its 100th DIO write",
       [] { UnplugOnCall(kUut, TOp::opWriteAll, 100); }},
      {"wrong-pid", "the board under test says 0x800C (128 KiB FIFO) but has an 8 KiB FIFO",
       [] {
         // A nonzero FIFO size overrides the 128 KiB that Plug would derive from this pid.
         Plug(kUut, {0x800C, {}, 8 * 1024});
       }},
  };
  return kScenarios;
}

const TScenario* FindScenario(const std::string& name) {
  for (const auto& scenario : Scenarios())
    if (scenario.Name == name) return &scenario;
  return nullptr;
}

bool SetUpScenario(const std::string& name) {
  const TScenario* scenario = FindScenario(name);
  // An unknown name returns before the reset, leaving the bench as it was.
  if (!scenario) return false;
  ResetToDefault();
  scenario->SetUp();
  return true;
}

}  // namespace sim
