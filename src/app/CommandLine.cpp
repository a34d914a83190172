#include "CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>

#include "records/PostgresDatabase.h"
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

// The options that set up the station, with whether each takes a value.
const std::vector<std::pair<QString, bool>> kSetUpOptions{
    {"records", true}, {"no-records", false}, {"operator", true}, {"station", true}, {"line-database", true},
    {"plan", true}, {"sign-out-after", true}};

// "2026-12-01" (the day's start, local time) or "2026-12-01T14:00[:00]".
std::optional<qint64> ParseSince(const QString& text) {
  const QDate date = QDate::fromString(text, Qt::ISODate);
  if (date.isValid()) return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
  const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
  if (moment.isValid()) return moment.toMSecsSinceEpoch();
  return std::nullopt;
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

bool OnlySetsUpTheStation(const QStringList& arguments) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    bool known = false;
    for (const auto& [name, takesValue] : kSetUpOptions) {
      if (argument == "--" + name) {
        known = true;
        if (takesValue) ++i;
      } else if (takesValue && argument.startsWith("--" + name + "=")) {
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

TCommandLine ParseCommandLine(const QStringList& arguments, TAppOptions& options, QString& message) {
  THeadlessOptions& o = options.Run;
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Production test station for 32-line USB digital-I/O boards.\n"
      "Without options it opens its window, and so it does with options that only set up the\n"
      "station: --records, --no-records, --operator, --station, --line-database, --plan and\n"
      "--sign-out-after. --add-person, --disable-person, --enable-person, --set-role and --set-pin\n"
      "change the people who sign in, then exit; where there are any, the scripted run asks for\n"
      "--badge. --station-plan sets the plan operators may run with --plan, then exits.\n"
      "Any other option asks for the scripted run: the window offscreen, operated as an operator\n"
      "would, doing the whole job (every check box ticked, tests 0 to 3 listed) or the plan's;\n"
      "it prints both logs and exits 0 for PASS, 1 for FAIL, 2 for a bad command line, and 3\n"
      "when its output could not all be written (or it ended before its verdict).");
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
  const QCommandLineOption withHistory("with-history",
                                       "Open the history window after the run; a screenshot shows it beside the "
                                       "window.");
  const QCommandLineOption serial("serial",
                                  "The board's serial number, recorded with the run; with --export-records, export "
                                  "only runs whose serial holds <text>.",
                                  "text");
  const QCommandLineOption records("records",
                                   "Keep the runs in <file> rather than records.sqlite in the user's data folder "
                                   "(window and scripted run).",
                                   "file");
  const QCommandLineOption noRecords("no-records", "Keep no record of the runs.");
  const QCommandLineOption operatorName("operator", "The operator's name, recorded with every run.", "name");
  const QCommandLineOption stationName("station", "This station's name in the records (default: the host name).",
                                       "name");
  const QCommandLineOption exportRecords("export-records",
                                         "Write the recorded runs to <file>.csv (a row per run) or <file>.json (a "
                                         "document per run, with its logs), then exit.",
                                         "file");
  const QCommandLineOption since("since", "With --export-records: runs from <date> (YYYY-MM-DD) on.", "date");
  const QCommandLineOption lineDatabase(
      "line-database",
      QString("Send every run, once committed here, to the line's PostgreSQL database <conninfo> (a libpq connection "
              "string or URI, such as \"service=line\" or \"host=db dbname=line user=station7\"; the password "
              "comes from ") +
          kPasswordFile + ", PGPASSFILE or a service file, never from here).",
      "conninfo");
  const QCommandLineOption plan("plan",
                                "Start on the plan in <file> (see plans/full-test.json): its check boxes, clock and "
                                "tests, locked, and its name on every record. The scripted run takes it instead of "
                                "its own choices.",
                                "file");
  const QCommandLineOption initLine("init-line-database",
                                    "Make the line database's tables, or bring them to this station's schema, as "
                                    "the role --line-database names (its owner), then exit.");
  const QCommandLineOption badge("badge",
                                 "Sign in as the holder of badge <code> for the scripted run, which a station whose "
                                 "people sign in asks for; a PIN, where the role needs one, comes from STATION_PIN "
                                 "or standard input, never from here.",
                                 "code");
  const QCommandLineOption signOutAfter("sign-out-after",
                                        "Sign out whoever is signed in after <minutes> without a click or a scan "
                                        "(default 30).",
                                        "minutes");
  const QCommandLineOption addPerson("add-person",
                                     "Add the holder of badge <code> to the people who sign in, with --name and "
                                     "--role: on --line-database, or in the records file. Then exit.",
                                     "code");
  const QCommandLineOption personName("name", "With --add-person: the person's name.", "name");
  const QCommandLineOption role("role", "With --add-person: operator, technician or engineer.", "role");
  const QCommandLineOption disablePerson("disable-person",
                                         "Disable the badge <code>: its holder signs in no more. Then exit.", "code");
  const QCommandLineOption enablePerson("enable-person",
                                        "Enable the badge <code> again: its holder signs in once more. Then exit.",
                                        "code");
  const QCommandLineOption setRole("set-role",
                                   "--set-role CODE ROLE: give the holder of badge <code> another role. Then exit.",
                                   "code");
  const QCommandLineOption setPin("set-pin",
                                  "Set the PIN of the holder of badge <code>, read from STATION_PIN or the terminal "
                                  "(never from here); only its hash is kept. Then exit.",
                                  "code");
  const QCommandLineOption stationPlan(
      "station-plan",
      "Set the plan in <file> as this station's: its operators and technicians may run it with --plan; any other "
      "plan is an engineer's, and its runs engineering runs. On record in the records file. Then exit.",
      "file");
  const QCommandLineOption person("person",
                                  "With --export-records: only runs of the person with this badge or name.", "who");
  const QCommandLineOption withEngineering("with-engineering-runs",
                                           "With --export-records: engineering runs too (their choices differed "
                                           "from the station's plan), which are left out otherwise.");
  parser.addOptions({headless, bench, tests, single, noDioConfig, noSlowDio, noFifo, verbose, screenshot, detectOnly,
                     withPanel, withHistory, serial, records, noRecords, operatorName, stationName, exportRecords, since,
                     lineDatabase, initLine, plan, badge, signOutAfter, addPerson, personName, role, disablePerson,
                     enablePerson, setRole, setPin, stationPlan, person, withEngineering});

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
  // --set-role CODE ROLE: the role stands on its own.
  QStringList positional = parser.positionalArguments();
  QString roleText = parser.value(role);
  if (parser.isSet(setRole) && positional.size() == 1 && !parser.isSet(role)) roleText = positional.takeFirst();
  if (!positional.isEmpty()) {
    message = "Unexpected argument: " + positional.first() + "\nSee --help.";
    return TCommandLine::clBad;
  }
  TStationOptions& st = options.Station;
  st.RecordsPath = parser.value(records);
  st.NoRecords = parser.isSet(noRecords);
  st.Operator = parser.value(operatorName);
  st.StationId = parser.value(stationName);
  if (st.NoRecords && parser.isSet(records)) {
    message = "--records and --no-records ask for opposite things; give one.";
    return TCommandLine::clBad;
  }
  if (parser.isSet(stationName) && st.StationId.trimmed().isEmpty()) {
    message = "--station takes a name that is not empty.";
    return TCommandLine::clBad;
  }
  st.LineDatabase = parser.value(lineDatabase);
  if (parser.isSet(lineDatabase)) {
    std::string why;
    if (!ParseLineAddress(st.LineDatabase.toStdString(), options.Line, why)) {
      message = "--line-database: " + QString::fromStdString(why) + ".";
      return TCommandLine::clBad;
    }
    if (st.NoRecords) {
      message = "--line-database sends the runs recorded here; --no-records records none.";
      return TCommandLine::clBad;
    }
  }
  if (parser.isSet(signOutAfter)) {
    bool ok = false;
    const int minutes = parser.value(signOutAfter).toInt(&ok);
    if (!ok || minutes < 1 || minutes > 24 * 60) {
      message = "--sign-out-after takes minutes, from 1 to 1440, not \"" + parser.value(signOutAfter) + "\".";
      return TCommandLine::clBad;
    }
    st.SignOutAfter = std::chrono::minutes(minutes);
  }
  std::vector<std::pair<const QCommandLineOption*, TPeopleChange::TKind>> changes;
  for (const auto& [option, kind] : {std::pair{&addPerson, TPeopleChange::TKind::pcAdd},
                                     std::pair{&disablePerson, TPeopleChange::TKind::pcDisable},
                                     std::pair{&enablePerson, TPeopleChange::TKind::pcEnable},
                                     std::pair{&setRole, TPeopleChange::TKind::pcSetRole},
                                     std::pair{&setPin, TPeopleChange::TKind::pcSetPin}})
    if (parser.isSet(*option)) changes.emplace_back(option, kind);
  if (changes.size() > 1) {
    message = "--" + changes[0].first->names().first() + " and --" + changes[1].first->names().first() +
              " are two changes; make one at a time.";
    return TCommandLine::clBad;
  }
  if (!changes.empty()) {
    TPeopleChange& change = options.People;
    change.Kind = changes[0].second;
    change.Badge = parser.value(*changes[0].first).trimmed();
    const QString optionName = "--" + changes[0].first->names().first();
    if (change.Badge.isEmpty()) {
      message = optionName + " takes a badge's code that is not empty.";
      return TCommandLine::clBad;
    }
    const bool needsRole = change.Kind == TPeopleChange::TKind::pcAdd || change.Kind == TPeopleChange::TKind::pcSetRole;
    if (needsRole) {
      const auto parsed = RoleFromText(roleText.trimmed().toLower().toStdString());
      if (!parsed) {
        message = optionName + " needs a role: operator, technician or engineer" +
                  (roleText.isEmpty() ? QString(".") : ", not \"" + roleText + "\".");
        return TCommandLine::clBad;
      }
      change.Role = *parsed;
    } else if (parser.isSet(role)) {
      message = "--role goes with --add-person or --set-role.";
      return TCommandLine::clBad;
    }
    change.Name = parser.value(personName).trimmed();
    if (change.Kind == TPeopleChange::TKind::pcAdd && change.Name.isEmpty()) {
      message = "--add-person needs --name: the person's name, as records show it.";
      return TCommandLine::clBad;
    }
    if (change.Kind != TPeopleChange::TKind::pcAdd && parser.isSet(personName)) {
      message = "--name goes with --add-person.";
      return TCommandLine::clBad;
    }
    if (st.NoRecords && st.LineDatabase.isEmpty()) {
      message = optionName + " changes the people in the records file; --no-records says there is none.";
      return TCommandLine::clBad;
    }
    return TCommandLine::clPeople;
  }
  for (const QCommandLineOption* lone : {&personName, &role})
    if (parser.isSet(*lone)) {
      message = "--" + lone->names().first() + " goes with --add-person.";
      return TCommandLine::clBad;
    }

  if (parser.isSet(stationPlan)) {
    QString why;
    options.StationPlan = ReadRunPlan(parser.value(stationPlan), why);
    if (!options.StationPlan) {
      message = "--station-plan: " + why;
      return TCommandLine::clBad;
    }
    return TCommandLine::clStationPlan;
  }

  if (parser.isSet(initLine)) {
    if (!parser.isSet(lineDatabase)) {
      message = "--init-line-database needs --line-database to say which database.";
      return TCommandLine::clBad;
    }
    return TCommandLine::clInitLine;
  }

  if (parser.isSet(exportRecords)) {
    TExportOptions& e = options.Export;
    e.File = parser.value(exportRecords);
    e.Serial = parser.value(serial);
    e.Person = parser.value(person).trimmed();
    e.WithEngineering = parser.isSet(withEngineering);
    if (!e.File.endsWith(".csv", Qt::CaseInsensitive) && !e.File.endsWith(".json", Qt::CaseInsensitive)) {
      message = "--export-records writes a .csv or a .json file, not \"" + e.File + "\".";
      return TCommandLine::clBad;
    }
    if (parser.isSet(since)) {
      e.SinceMs = ParseSince(parser.value(since));
      if (!e.SinceMs) {
        message = "--since takes a date as YYYY-MM-DD, not \"" + parser.value(since) + "\".";
        return TCommandLine::clBad;
      }
    }
    if (st.NoRecords) {
      message = "--export-records reads the records; --no-records says there are none.";
      return TCommandLine::clBad;
    }
    return TCommandLine::clExport;
  }
  for (const QCommandLineOption* exportOnly : {&since, &person, &withEngineering})
    if (parser.isSet(*exportOnly)) {
      message = "--" + exportOnly->names().first() + " goes with --export-records.";
      return TCommandLine::clBad;
    }
  if (parser.isSet(plan)) {
    QString why;
    options.Plan = ReadRunPlan(parser.value(plan), why);
    if (!options.Plan) {
      message = why;
      return TCommandLine::clBad;
    }
    // The plan says what runs; an option that narrows it would be a second
    // opinion, and neither would be on the record.
    for (const QCommandLineOption* narrowing : {&tests, &single, &noDioConfig, &noSlowDio, &noFifo, &verbose})
      if (parser.isSet(*narrowing)) {
        message = "--" + narrowing->names().first() + " chooses what runs, and so does --plan; give one.";
        return TCommandLine::clBad;
      }
    o.OnPlan = true;
  }
  if (OnlySetsUpTheStation(arguments)) return TCommandLine::clWindow;
  o.Serial = parser.value(serial);
  o.Badge = parser.value(badge).trimmed();
  if (parser.isSet(badge) && o.Badge.isEmpty()) {
    message = "--badge takes a badge's code that is not empty.";
    return TCommandLine::clBad;
  }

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
  o.WithHistory = parser.isSet(withHistory);
  if (o.WithBenchPanel && !HasSimulatedBench()) {
    message = "--with-bench-panel needs the simulated bench; this station is built on the maker's library.";
    return TCommandLine::clBad;
  }
  return TCommandLine::clHeadless;
}

}  // namespace station
