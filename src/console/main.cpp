// The station without a window, on the device library it was linked with:
// one whole run, as the scripted run makes it (every check box, tests 0 to
// 3), through a plain view; both logs printed, and why the device host is
// down if it is; exit 0 for PASS, 1 for FAIL or no run, 2 for a bad command
// line. It is what proves the engine on a platform the window is not built
// for.
//
//   station_console [--bench NAME]   a named simulated bench first (simulated builds)
#include <cstdio>
#include <cstring>
#include <string>

#include "PlainView.h"
#include "devices/DeviceHostStatus.h"
#include "platform/Clock.h"
#include "platform/ScriptOutput.h"
#include "station/BenchScenarios.h"
#include "station/Station.h"

namespace {

void Print(const char* heading, const station::TLineStore& lines) {
  station::WriteOut(std::string("==== ") + heading);
  for (int i = 0; i < lines.Count(); ++i) station::WriteOut(lines.Line(i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bench") == 0) {
    if (!station::HasSimulatedBench()) {
      std::fprintf(stderr, "--bench needs the simulated bench; this station is built on the maker's library.\n");
      return 2;
    }
    if (!station::SetUpBenchScenario(argv[2])) {
      std::fprintf(stderr, "No bench is called \"%s\".\n", argv[2]);
      return 2;
    }
    station::WriteOut(std::string("Bench: ") + argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: station_console [--bench NAME]\n");
    return 2;
  }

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
