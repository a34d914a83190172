// The station: one window, on the device library it was linked with.
//
//   station                 the window (offscreen and scripted when there
//                           is no display: see --headless)
//   station --headless      runs the window offscreen as an operator would:
//                           ticks CheckDioConfig, Check Slow DIO and
//                           CheckFifoSize, lists tests 0 to 3, clicks "Run all
//                           steps in listed sequence", prints both logs and
//                           exits 0 for PASS, 1 for FAIL.
//     --tests 3,0           lists these tests instead ("none": no test)
//     --single N            clicks RunSingleTest with test N instead
//     --no-dio-config --no-slow-dio --no-fifo
//                           clears these check boxes
//     --verbose             ticks VerboseLog
//     --screenshot FILE     saves the window as a PNG
//     --detect-only         only detects, prints and saves the screenshot
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "HeadlessRun.h"
#include "shell/window/MainForm.h"
#include "platform/Clock.h"

namespace {

bool HasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) headless |= argv[i][0] == '-';
  if (!HasDisplay()) {
    std::printf("No display found: running the station offscreen and scripted (see --headless).\n"
                "To see the window, run it on a desktop, or under a virtual display: xvfb-run -a ./run\n");
    headless = true;
  }
  if (headless) qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));

  QApplication app(argc, argv);
  QGuiApplication::setApplicationDisplayName("Pellory5");

  station::THeadlessOptions options;
  QString error;
  if (headless && !station::ParseHeadlessOptions(QCoreApplication::arguments(), options, error)) {
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return 2;
  }

  station::TSteadyClock clock;
  station::TMainForm form(clock);
  if (headless) return station::RunHeadless(form, options);
  form.show();
  return app.exec();
}
