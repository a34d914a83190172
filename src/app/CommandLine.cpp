#include "CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>

#include "window/BenchControl.h"
#include "window/MainForm.h"

namespace station {

namespace {

// "3,0" -> "Test 3", "Test 0"; "none" -> no test. False on anything else.
bool ParseTests(const QString& text, QStringList& tests, QString& message) {
  tests.clear();
  if (text == "none") return true;
  for (const QString& item : text.split(',')) {
    const QString n = item.trimmed();
    if (n.size() != 1 || n[0] < '0' || n[0] > '3') {
      message = "--tests takes test numbers 0 to 3, separated by commas, or none; not \"" + text + "\".";
      return false;
    }
    if (tests.contains("Test " + n)) {
      message = "--tests lists test " + n + " twice; a test stands once in the execute order.";
      return false;
    }
    tests << "Test " + n;
  }
  return true;
}

QString ScenarioList() {
  QString list = "Benches for --bench:\n";
  for (const auto& scenario : BenchScenarios())
    list += QString("  %1  %2\n")
                .arg(QString::fromStdString(scenario.Name), -24)
                .arg(QString::fromStdString(scenario.Description));
  return list;
}

}  // namespace

void SetUpApplication(QApplication& app) {
  app.setApplicationName("station");
  app.setApplicationVersion(GetVersionString());
  QGuiApplication::setApplicationDisplayName("Pellory5");
}

TCommandLine ParseCommandLine(const QStringList& arguments, THeadlessOptions& o, QString& message) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Production test station for 32-line USB digital-I/O boards.\n"
      "Without options it opens its window. Any option asks for the scripted run: the window\n"
      "offscreen, operated as an operator would, doing the whole job (every check box ticked,\n"
      "tests 0 to 3 listed); it prints both logs and exits 0 for PASS, 1 for FAIL.");
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption headless("headless", "The scripted run, as it is.");
  const QCommandLineOption bench("bench", "Set up the simulated bench as <name> first; \"list\" lists the names.",
                                 "name");
  const QCommandLineOption tests("tests", "List these tests instead, in this order (\"3,0\"; \"none\").", "list");
  const QCommandLineOption single("single", "Click RunSingleTest with test <n> (0 to 3) instead.", "n");
  const QCommandLineOption noDioConfig("no-dio-config", "Clear CheckDioConfig.");
  const QCommandLineOption noSlowDio("no-slow-dio", "Clear Check Slow DIO.");
  const QCommandLineOption noFifo("no-fifo", "Clear CheckFifoSize.");
  const QCommandLineOption verbose("verbose", "Tick VerboseLog: every stream word in the detail log.");
  const QCommandLineOption screenshot("screenshot", "Save the window as a PNG.", "file");
  const QCommandLineOption detectOnly("detect-only", "Only detect the boards and print what was found.");
  const QCommandLineOption withPanel("with-bench-panel",
                                     "Open the bench panel too; a screenshot shows it beside the window.");
  parser.addOptions(
      {headless, bench, tests, single, noDioConfig, noSlowDio, noFifo, verbose, screenshot, detectOnly, withPanel});

  if (!parser.parse(arguments)) {
    message = parser.errorText() + "\nSee --help.";
    return TCommandLine::clBad;
  }
  if (parser.isSet(help)) {
    message = parser.helpText();
    return TCommandLine::clDone;
  }
  if (parser.isSet(version)) {
    message = QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion();
    return TCommandLine::clDone;
  }
  if (!parser.positionalArguments().isEmpty()) {
    message = "Unexpected argument: " + parser.positionalArguments().first() + "\nSee --help.";
    return TCommandLine::clBad;
  }
  if (arguments.size() <= 1) return TCommandLine::clWindow;

  if (parser.isSet(bench)) {
    o.Bench = parser.value(bench);
    if (!HasSimulatedBench()) {
      message = "--bench needs the simulated bench; this station is built on the maker's library.";
      return TCommandLine::clBad;
    }
    if (o.Bench == "list") {
      message = ScenarioList();
      return TCommandLine::clDone;
    }
    bool known = false;
    for (const auto& scenario : BenchScenarios()) known |= QString::fromStdString(scenario.Name) == o.Bench;
    if (!known) {
      message = "No bench is called \"" + o.Bench + "\".\n" + ScenarioList();
      return TCommandLine::clBad;
    }
  }
  if (parser.isSet(tests) && !ParseTests(parser.value(tests), o.Tests, message)) return TCommandLine::clBad;
  if (parser.isSet(single)) {
    bool ok = false;
    o.SingleTest = parser.value(single).toInt(&ok);
    if (!ok || o.SingleTest < 0 || o.SingleTest > 3) {
      message = "--single takes a test number from 0 to 3, not \"" + parser.value(single) + "\".";
      return TCommandLine::clBad;
    }
  }
  o.CheckDioConfig = !parser.isSet(noDioConfig);
  o.CheckSlowDio = !parser.isSet(noSlowDio);
  o.CheckFifoSize = !parser.isSet(noFifo);
  o.VerboseLog = parser.isSet(verbose);
  o.Screenshot = parser.value(screenshot);
  o.DetectOnly = parser.isSet(detectOnly);
  o.WithBenchPanel = parser.isSet(withPanel);
  if (o.WithBenchPanel && !HasSimulatedBench()) {
    message = "--with-bench-panel needs the simulated bench; this station is built on the maker's library.";
    return TCommandLine::clBad;
  }
  return TCommandLine::clHeadless;
}

}  // namespace station
