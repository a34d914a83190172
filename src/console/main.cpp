// The station without a window, on the device library it was linked with:
// one whole run, as the scripted run makes it (every check box, tests 0 to
// 3) or as a plan says, through a plain view; both logs printed, and why the
// device host is down if it is; exit 0 for PASS, 1 for FAIL or no run, 2 for
// a bad command line. It is what proves the engine on a platform the window
// is not built for.
//
//   station_console [--bench NAME] [--plan FILE]
//     --bench  a named simulated bench first (simulated builds)
//     --plan   the plan's choices, its name and digest printed
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "PlainView.h"
#include "devices/DeviceHostStatus.h"
#include "engine/StreamTests.h"
#include "platform/Clock.h"
#include "platform/ScriptOutput.h"
#include "station/BenchScenarios.h"
#include "station/Station.h"

namespace {

void Print(const char* heading, const station::TLogLines& lines) {
  station::WriteOut(std::string("==== ") + heading);
  for (int i = 0; i < lines.Count(); ++i) station::WriteOut(lines.Line(i));
}

// --bench NAME and --plan FILE, in any order; false, said, for anything else.
bool ReadArguments(int argc, char** argv, std::optional<station::TRunPlan>& plan) {
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if ((option != "--bench" && option != "--plan") || i + 1 >= argc) {
      std::fprintf(stderr, "usage: station_console [--bench NAME] [--plan FILE]\n");
      return false;
    }
    if (option == "--plan") {
      std::string why;
      plan = station::ReadRunPlan(argv[i + 1], why);
      if (!plan) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
      }
      continue;
    }
    if (!station::HasSimulatedBench()) {
      std::fprintf(stderr, "--bench needs the simulated bench; this station is built on the maker's library.\n");
      return false;
    }
    if (!station::SetUpBenchScenario(argv[i + 1])) {
      std::fprintf(stderr, "No bench is called \"%s\".\n", argv[i + 1]);
      return false;
    }
    station::WriteOut(std::string("Bench: ") + argv[i + 1]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<station::TRunPlan> plan;
  if (!ReadArguments(argc, argv, plan)) return 2;

  // Whatever ends this process from here on, before the verdict is out, is
  // never taken for a pass.
  station::ExpectVerdict();
  station::TPlainView view;
  station::TSteadyClock clock;
  station::TStation station(view, clock);
  view.Pump = [&station] {
    station.FlushLogQueue();
    station.FlushDetailQueue();
  };
  // A call stuck in the device library (in this process) holds the run's
  // thread: the watch's own thread says so at once.
  station::SetDeviceHostDownChanged([&station] {
    const station::TDeviceDown down = station::DeviceHostDown();
    if (down.Why == station::TDeviceDown::TWhy::dwStuckInProcess)
      station::WriteOut("Device call stuck: " + station::DeviceDownText(down, station.Detection.RefIndex));
  });
  if (plan) {
    view.Choices = *plan;
    station.Identity.PlanName = plan->Name;
    station.Identity.PlanDigest = plan->Digest;
    station.Workers->VerboseLog = plan->VerboseLog;
    station::WriteOut("Plan: " + plan->Name + " (SHA-256 " + plan->Digest + ")");
  }
  // The streams take the clock the choices give, before their descriptions
  // are written.
  station::SetTestClocks(station.Streams, view.Choices.ClockMhz);
  station.FormCreate();
  station.CheckTimeTimer();
  station::WriteOut("Detection: reference board " + view.DetRefLabel + ", board under test " + view.DetTestLabel);
  if (view.RunAllEnabled) station.TestButtonClick(false);
  view.Pump();
  Print("Result log", station.ResultLog.Lines());
  Print("Detail log", station.DetailLog.Lines());
  // A station on the device host that found no boards may have no host.
  const station::TDeviceDown down = station::DeviceHostDown();
  if (const std::string why = station::DeviceDownText(down, station.Detection.RefIndex); !why.empty())
    station::WriteOut(
        (down.Why == station::TDeviceDown::TWhy::dwStuckInProcess ? "Device call stuck: " : "Device host down: ") +
        why);
  station::SetDeviceHostDownChanged(nullptr);
  const bool passed = station.Banner.BannerState() == station::tsPassed;
  station::WriteOut(std::string("Banner: ") + (!view.RunAllEnabled ? "(no run: both boards must be present)"
                                               : passed            ? "PASS"
                                                                   : "FAIL"));
  station::VerdictGiven();
  return station::ExitCodeAfterOutput(passed ? 0 : 1);
}
