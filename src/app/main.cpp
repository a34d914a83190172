// The station: one window, on the device library it was linked with.
//
//   station                 the window (offscreen and scripted when there is
//                           no display)
//   station --help          the options of the scripted run: the window
//                           offscreen, operated as an operator would, doing
//                           the whole job; both logs printed; exit 0 for PASS,
//                           1 for FAIL, 2 for a bad command line or a refusal,
//                           3 for output not all written or an end before the
//                           verdict.
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include "CommandLine.h"
#include "LinePlanCommands.h"
#include "Records.h"
#include "ScriptedSignIn.h"
#include "platform/Clock.h"
#include "platform/ScriptOutput.h"
#include "window/MainForm.h"
#include "window/RecordPanel.h"
#include "window/SignInPanel.h"

namespace {

bool HasDisplay() {
#ifdef _WIN32
  return true;  // a Windows desktop always has one
#else
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
#endif
}

// A standard descriptor left closed by whoever started the station would be
// the next file it opens (the records, say), read as input or written as
// output: each closed one is /dev/null instead, so that standard input
// closed reads as nothing given.
void OpenClosedStandardDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // Options beyond the station's set-up ask for the scripted run, which
  // needs no display; the platform is chosen before the application exists.
  QStringList rawArguments;
  for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
  bool headless = !station::OnlySetsUpTheStation(rawArguments);
  if (!HasDisplay()) {
    station::WriteOut(
        "No display found: running the station offscreen and scripted (see --help).\n"
        "To see the window, run it on a desktop, or under a virtual display: xvfb-run -a ./run");
    headless = true;
  }
#ifndef _WIN32
  // Windows always has a desktop, whose platform draws with the PC's fonts
  // (its offscreen one would find none); the window simply is not shown.
  if (headless && qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif

  QApplication app(argc, argv);
  station::SetUpApplication(app);

  station::TAppOptions options;
  QString message;
  const station::TCommandLine command = station::ParseCommandLine(QCoreApplication::arguments(), options, message);
  switch (command) {
    case station::TCommandLine::clDone: std::printf("%s\n", message.toUtf8().constData()); return 0;
    case station::TCommandLine::clBad: std::fprintf(stderr, "%s\n", message.toUtf8().constData()); return 2;
    case station::TCommandLine::clExport: return station::RunExport(options.Station, options.Export);
    case station::TCommandLine::clInitLine: return station::InitLineDatabase(options.Line);
    case station::TCommandLine::clPeople: return station::ChangePeople(options);
    case station::TCommandLine::clStationPlan: return station::SetStationPlanFrom(options);
    case station::TCommandLine::clPublishPlan:
    case station::TCommandLine::clWindow:
    case station::TCommandLine::clHeadless: break;
  }

  // The recorder outlives the window, which hands it every run, and the
  // uploader, which it tells of every run committed.
  const std::unique_ptr<station::TRecorder> recorder = station::MakeRecorder(options.Station);
  const station::TLineLink line(options, recorder.get());
  station::TSteadyClock clock;
  station::TMainForm form(clock, recorder.get(), line.Uploader());
  station::SetUpIdentity(form, options.Station);
  if (options.Plan) form.ApplyPlan(*options.Plan);
  if (!options.LinePlan.isEmpty())
    if (const int refused = station::TakeLinePlanAtStart(form, options, recorder.get(), line.Uploader()))
      return refused;
  station::ResumeFixtureWatch(form, recorder.get());
  form.Records()->ReportState();  // the line hears of the station once it knows who it is
  if (command == station::TCommandLine::clPublishPlan) {
    // The engineer signs in as for any change to a plan; the sign-in is on
    // record at this station.
    const int code = station::PublishPlanFrom(form, options);
    form.SignIn()->SignOut();
    if (recorder) recorder->WaitIdle(std::chrono::seconds(5));
    if (line.Uploader()) line.Uploader()->SendNow(std::chrono::seconds(5));
    return code;
  }
  if (headless) {
    int code = station::SignInForScriptedRun(form, options.Run);
    if (code != 0 && line.Uploader()) {
      // What the refusal put on record reaches the line now, not with this
      // station's next run, which may be days away.
      if (recorder) recorder->WaitIdle(std::chrono::seconds(5));
      line.Uploader()->SendNow(std::chrono::seconds(5));
    }
    if (code == 0) code = station::RunHeadless(form, options.Run);
    form.SignIn()->SignOut();  // whoever the run signed in, on record as gone
    return code;
  }
  form.show();
  return app.exec();
}
