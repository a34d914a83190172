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
#include "station/Station.h"
#ifdef STATION_SIMULATED_BENCH
#include "Scenarios.h"
#endif

namespace {

void Print(const char* heading, const station::TLineStore& lines) {
  std::printf("==== %s\n", heading);
  for (int i = 0; i < lines.Count(); ++i) std::printf("%s\n", lines.Line(i).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bench") == 0) {
#ifdef STATION_SIMULATED_BENCH
    if (!sim::SetUpScenario(argv[2])) {
      std::fprintf(stderr, "No bench is called \"%s\".\n", argv[2]);
      return 2;
    }
    std::printf("Bench: %s\n", argv[2]);
#else
    std::fprintf(stderr, "--bench needs the simulated bench; this station is built on the maker's library.\n");
    return 2;
#endif
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: station_console [--bench NAME]\n");
    return 2;
  }

  station::TPlainView view;
  station::TSteadyClock clock;
  station::TStation station(view, clock);
  view.Pump = [&station] {
    station.FlushLogQueue();
    station.FlushDetailQueue();
  };
  station.FormCreate();
  station.CheckTimeTimer();
  std::printf("Detection: reference board %s, board under test %s\n", view.DetRefLabel.c_str(),
              view.DetTestLabel.c_str());
  if (view.RunAllEnabled) station.TestButtonClick(false);
  view.Pump();
  Print("Result log", station.ResultLog.Lines());
  Print("Detail log", station.DetailLog.Lines());
  // A station on the device host that found no boards may have no host.
  if (const std::string down = station::DeviceHostDown(); !down.empty()) std::printf("Device host down: %s\n", down.c_str());
  const bool passed = station.Banner.BannerState() == station::tsPassed;
  std::printf("Banner: %s\n", !view.RunAllEnabled ? "(no run: both boards must be present)" : passed ? "PASS" : "FAIL");
  return passed ? 0 : 1;
}
