/*
 * Turns the arguments and the machine's settings into one TAppOptions and answers which mode to
 * run. ParseCommandLine wraps the parser and the outputs in a TReading and hands it to a fixed row
 * of steps; a step that returns a value picks the mode or refuses, and nullopt passes on to the
 * next. ReadStation has to go first, since later steps read the records choice and the line
 * database it fills in. When no step decides, the arguments either only set up the station, which
 * opens the window, or ask for the scripted run. Refusals and printed text both leave through
 * `message`.
 */
#include "CommandLine.h"

#include "CommandLineOptions.h"
#include "Records.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <functional>

#include "records/PostgresDatabase.h"
#include "window/BenchControl.h"
#include "window/MainForm.h"
#include "window/SignInPanel.h"

namespace station {

namespace {

// "3,0" -> "Test 3", "Test 0"; "none" -> no test. False on anything else.
bool ParseTests(const QString& text, QStringList& tests, QString& message) {
  // Emptied first, so "none" leaves no tests. An empty value is not the same: it splits into one
  // empty item, which is refused below.
  tests.clear();
  if (text == "none") return true;
  for (const QString& item : text.split(',')) {
    const QString n = item.trimmed();
    // The length is tested first, because n[0] needs at least one character. It also turns down
    // "12" and "-1".
    if (n.size() != 1 || n[0] < '0' || n[0] > '3') {
      message = "--tests takes test numbers 0 to 3, separated by commas, or none; not \"" + text + "\".";
      return false;
    }
    if (tests.contains("Test " + n)) {
      message = "--tests lists test " + n + " twice; a test stands once in the execute order.";
      return false;
    }
    // Appended in the order typed, which is the execute order: "3,0" runs test 3 before test 0.
    tests << "Test " + n;
  }
  return true;
}

// The options that set up the station, with whether each takes a value.
const std::vector<std::pair<QString, bool>> kSetUpOptions{
    {"records", true},       {"no-records", false}, {"operator", true},      {"station", true},
    {"line-database", true}, {"plan", true},        {"sign-out-after", true}};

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

// The name and version set here are what --version prints, so this has to run before
// ParseCommandLine.
void SetUpApplication(QApplication& app) {
  app.setApplicationName("station");
  app.setApplicationVersion(GetVersionString());
  QGuiApplication::setApplicationDisplayName("Pellory5");
}

// Works on the raw arguments, from index 1 to pass over the program's name. No arguments at all
// gives true, so a bare start opens the window. One option outside the list gives false:
// "--station A --verbose" is not just set-up.
bool OnlySetsUpTheStation(const QStringList& arguments) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    bool known = false;
    for (const auto& [name, takesValue] : kSetUpOptions) {
      if (argument == "--" + name) {
        known = true;
        // Steps over the value as well: in "--station A" the "A" would otherwise be looked up as
        // an option and make the answer false. The "--station=A" form carries its value along and
        // needs no step.
        if (takesValue) ++i;
      } else if (takesValue && argument.startsWith("--" + name + "=")) {
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

namespace {

// One command line being read: its parser, its options, and what it asks for.
struct TReading {
  // All references: a TReading owns nothing and is good only while the ParseCommandLine call that
  // built it runs.
  const QCommandLineParser& Parser;
  const TOptionTable& Opt;
  const TMachineSettings& Machine;
  TAppOptions& Options;
  QString& Message;

  bool IsSet(const QCommandLineOption& option) const { return Parser.isSet(option); }
  QString Value(const QCommandLineOption& option) const { return Parser.value(option); }
  // Lets a step refuse in one return statement. It can be const because Message is a reference, so
  // writing through it leaves the TReading itself unchanged.
  TCommandLine Bad(const QString& text) const {
    Message = text;
    return TCommandLine::clBad;
  }
};

// An option may have several names; refusals use the first it was declared with.
QString NameOf(const QCommandLineOption& option) { return "--" + option.names().first(); }

// One setting as it takes effect: the command line's value, else the
// machine's, else none. `Named` is how a refusal names it.
struct TSetting {
  QString Value;
  TSettingSource Source = TSettingSource::ssDefault;
  QString Named;
  // Goes by the source, not the text: an empty value typed on the command line still counts as
  // given, so that the steps can refuse it instead of falling back to a default.
  bool Given() const { return Source != TSettingSource::ssDefault; }
};

// A caller shuts the machine's value out by passing nullopt as `machine`, as ReadStation does
// under --no-records and ReadPlan does when other options choose the tests.
TSetting Effective(const TReading& r, const QCommandLineOption& option, const std::optional<QString>& machine,
                   const char* key) {
  if (r.IsSet(option)) return {r.Value(option), TSettingSource::ssCommandLine, NameOf(option)};
  if (machine)
    return {*machine, TSettingSource::ssMachine, QString("The machine's setting %1 (%2)").arg(key, r.Machine.Location)};
  return {QString(), TSettingSource::ssDefault, NameOf(option)};
}

// The list keeps the order of the calls, and ReadShowSettings prints it in that order, so a
// setting has to be added before then to appear.
void Show(TReading& r, const char* name, const QString& value, TSettingSource source) {
  r.Options.Settings.push_back({name, value, source});
}

// A step either decides what the command line asks for or lets the next look.
using TStep = std::optional<TCommandLine>;

// --records, --no-records, --operator, --station, --line-database and
// --sign-out-after, which every mode shares.
// The machine's settings stand in for the options not given.
TStep ReadStation(TReading& r) {
  namespace key = machine_keys;
  const TMachineSettings& m = r.Machine;
  TStationOptions& st = r.Options.Station;
  st.NoRecords = r.IsSet(r.Opt.NoRecords);
  if (st.NoRecords && r.IsSet(r.Opt.Records))
    return r.Bad("--records and --no-records ask for opposite things; give one.");
  // The machine names a folder; --records, a file.
  const TSetting records =
      Effective(r, r.Opt.Records, st.NoRecords ? std::nullopt : m.RecordsFolder, key::kRecordsFolder);
  // The machine's folder gets the fixed file name added; a --records value is used as typed. With
  // neither, the path stays empty. It is set before the Show below, which hands `st` to
  // RecordsPath.
  st.RecordsPath =
      records.Source == TSettingSource::ssMachine ? QDir(records.Value).filePath("records.sqlite") : records.Value;
  st.RecordsSource = records.Source;
  // "none" can only come from --no-records, hence the command line as its source, whatever the
  // machine says.
  Show(r, "records", st.NoRecords ? "none" : RecordsPath(st),
       st.NoRecords ? TSettingSource::ssCommandLine : records.Source);
  st.Operator = r.Value(r.Opt.OperatorName);
  const TSetting name = Effective(r, r.Opt.StationName, m.StationName, key::kStationName);
  st.StationId = name.Value;
  // Only a name that was given is checked; without one, StationName supplies the name shown.
  if (name.Given() && st.StationId.trimmed().isEmpty()) return r.Bad(name.Named + " takes a name that is not empty.");
  Show(r, "station", QString::fromStdString(StationName(st)), name.Source);
  const TSetting line =
      Effective(r, r.Opt.LineDatabase, st.NoRecords ? std::nullopt : m.LineDatabase, key::kLineDatabase);
  st.LineDatabase = line.Value;
  if (line.Given()) {
    std::string why;
    // Parsed at once into Options.Line, so a malformed address is refused in every mode, before
    // anything else is decided.
    if (!ParseLineAddress(st.LineDatabase.toStdString(), r.Options.Line, why))
      return r.Bad(line.Named + ": " + QString::fromStdString(why) + ".");
    // Reached only with --line-database itself, since the machine's value was withheld above. So
    // --no-records works on a machine set up with a line database, and only the two options typed
    // together clash.
    if (st.NoRecords) return r.Bad("--line-database sends the runs recorded here; --no-records records none.");
  }
  Show(r, "line-database", line.Given() ? line.Value : "none", line.Source);
  const TSetting idle = Effective(r, r.Opt.SignOutAfter, m.SignOutAfterMinutes, key::kSignOutAfterMinutes);
  if (idle.Given()) {
    bool ok = false;
    const int minutes = idle.Value.toInt(&ok);
    // 24 * 60 is the 1440 of the message. toInt clears `ok` for text such as "10m" or "1.5", which
    // would otherwise read as 0.
    if (!ok || minutes < 1 || minutes > 24 * 60)
      return r.Bad(idle.Named + " takes minutes, from 1 to 1440, not \"" + idle.Value + "\".");
    // Left unset when no one gave a value; the line shown below then falls back to the sign-in
    // panel's default.
    st.SignOutAfter = std::chrono::minutes(minutes);
  }
  Show(r, "sign-out-after", QString("%1 minutes").arg(st.SignOutAfter.value_or(TSignInPanel::kDefaultIdle).count()),
       idle.Source);
  // This step never picks a mode: it fills in the station or refuses.
  return std::nullopt;
}

// --add-person, --disable-person, --enable-person, --set-role, --set-pin and
// their --name and --role. `roleText` is --role's value, or --set-role's
// second word.
TStep ReadPeopleChange(TReading& r, const QString& roleText) {
  const TOptionTable& opt = r.Opt;
  // Gathers each change option that is set, not just the first, so that a refusal can name two of
  // them. "--set-pin 12 --add-person 12" is refused naming --add-person first, by the order of
  // this table.
  std::vector<std::pair<const QCommandLineOption*, TPeopleChange::TKind>> changes;
  for (const auto& [option, kind] : {std::pair{&opt.AddPerson, TPeopleChange::TKind::pcAdd},
                                     std::pair{&opt.DisablePerson, TPeopleChange::TKind::pcDisable},
                                     std::pair{&opt.EnablePerson, TPeopleChange::TKind::pcEnable},
                                     std::pair{&opt.SetRole, TPeopleChange::TKind::pcSetRole},
                                     std::pair{&opt.SetPin, TPeopleChange::TKind::pcSetPin}})
    if (r.IsSet(*option)) changes.emplace_back(option, kind);
  // With no change asked for, --name and --role have nothing to act on and are refused, not
  // ignored.
  if (changes.empty()) {
    for (const QCommandLineOption* lone : {&opt.PersonName, &opt.Role})
      if (r.IsSet(*lone)) return r.Bad(NameOf(*lone) + " goes with --add-person.");
    return std::nullopt;
  }
  if (changes.size() > 1)
    return r.Bad(NameOf(*changes[0].first) + " and " + NameOf(*changes[1].first) +
                 " are two changes; make one at a time.");
  TPeopleChange& change = r.Options.People;
  change.Kind = changes[0].second;
  change.Badge = r.Value(*changes[0].first).trimmed();
  const QString optionName = NameOf(*changes[0].first);
  if (change.Badge.isEmpty()) return r.Bad(optionName + " takes a badge's code that is not empty.");
  const bool adds = change.Kind == TPeopleChange::TKind::pcAdd;
  if (adds || change.Kind == TPeopleChange::TKind::pcSetRole) {
    // RoleFromText matches exactly, so the text is trimmed and lowered first: " Engineer" is
    // accepted. An empty role fails as well and gets the shorter message.
    const auto parsed = RoleFromText(roleText.trimmed().toLower().toStdString());
    if (!parsed)
      return r.Bad(optionName + " needs a role: operator, technician or engineer" +
                   (roleText.isEmpty() ? QString(".") : ", not \"" + roleText + "\"."));
    change.Role = *parsed;
  } else if (r.IsSet(opt.Role)) {
    // Reached for disabling, enabling and setting a PIN, where a role would have no effect.
    return r.Bad("--role goes with --add-person or --set-role.");
  }
  change.Name = r.Value(opt.PersonName).trimmed();
  if (adds && change.Name.isEmpty()) return r.Bad("--add-person needs --name: the person's name, as records show it.");
  // The name is read for every kind of change, but only adding may carry one.
  if (!adds && r.IsSet(opt.PersonName)) return r.Bad("--name goes with --add-person.");
  const TStationOptions& st = r.Options.Station;
  if (st.NoRecords && st.LineDatabase.isEmpty())
    return r.Bad(optionName + " changes the people in the records file; --no-records says there is none.");
  return TCommandLine::clPeople;
}

// --station-plan and --init-line-database, which set up and exit.
TStep ReadSetUpCommands(TReading& r) {
  // The three commands are tried in this order, and the first one set decides.
  if (r.IsSet(r.Opt.StationPlan)) {
    QString why;
    // The plan is read while parsing, so one that cannot be read ends as a bad command line before
    // any mode has started.
    r.Options.StationPlan = ReadRunPlan(r.Value(r.Opt.StationPlan), why);
    if (!r.Options.StationPlan) return r.Bad("--station-plan: " + why);
    return TCommandLine::clStationPlan;
  }
  if (r.IsSet(r.Opt.PublishPlan)) {
    QString why;
    // The path is kept beside the plan that was read from it.
    r.Options.PublishedPath = r.Value(r.Opt.PublishPlan);
    r.Options.Published = ReadRunPlan(r.Options.PublishedPath, why);
    if (!r.Options.Published) return r.Bad("--publish-plan: " + why);
    r.Options.Run.Badge = r.Value(r.Opt.Badge).trimmed();
    // LineDatabase already holds the option's value or the machine's, because ReadStation ran
    // first; either one satisfies this check.
    if (r.Options.Station.LineDatabase.isEmpty())
      return r.Bad("--publish-plan publishes on the line's database: give --line-database, or set the machine's " +
                   QString(machine_keys::kLineDatabase) + ".");
    return TCommandLine::clPublishPlan;
  }
  if (r.IsSet(r.Opt.InitLine)) {
    // The machine's LineDatabase says which as well as --line-database.
    if (r.Options.Station.LineDatabase.isEmpty())
      return r.Bad("--init-line-database needs --line-database to say which database.");
    return TCommandLine::clInitLine;
  }
  return std::nullopt;
}

// --export-records and the options that narrow it.
TStep ReadExport(TReading& r) {
  const TOptionTable& opt = r.Opt;
  if (!r.IsSet(opt.ExportRecords)) {
    // --serial is not in this list, because the scripted run takes it too.
    for (const QCommandLineOption* exportOnly : {&opt.Since, &opt.Person, &opt.WithEngineering})
      if (r.IsSet(*exportOnly)) return r.Bad(NameOf(*exportOnly) + " goes with --export-records.");
    return std::nullopt;
  }
  TExportOptions& e = r.Options.Export;
  e.File = r.Value(opt.ExportRecords);
  e.Serial = r.Value(opt.Serial);
  e.Person = r.Value(opt.Person).trimmed();
  e.WithEngineering = r.IsSet(opt.WithEngineering);
  // Case does not matter: "RUNS.CSV" passes, while a name with no extension is refused.
  if (!e.File.endsWith(".csv", Qt::CaseInsensitive) && !e.File.endsWith(".json", Qt::CaseInsensitive))
    return r.Bad("--export-records writes a .csv or a .json file, not \"" + e.File + "\".");
  if (r.IsSet(opt.Since)) {
    e.SinceMs = ParseSince(r.Value(opt.Since));
    // ParseSince gives nullopt for text it cannot read. Without this check such a value would look
    // the same as no --since, and the export would not be narrowed.
    if (!e.SinceMs) return r.Bad("--since takes a date as YYYY-MM-DD, not \"" + r.Value(opt.Since) + "\".");
  }
  if (r.Options.Station.NoRecords)
    return r.Bad("--export-records reads the records; --no-records says there are none.");
  return TCommandLine::clExport;
}

// --plan line:NAME (or the machine's): the plan the line publishes as NAME.
TStep ReadLinePlan(TReading& r, const TSetting& plan, const QCommandLineOption* narrowed) {
  // Cuts the prefix off: "line:final" leaves "final". A bare prefix leaves an empty name for
  // IsValidPlanName to judge.
  const QString name = plan.Value.mid(QString(kLinePlanPrefix).size());
  if (!IsValidPlanName(name.toStdString()))
    return r.Bad(plan.Named + ": \"" + name +
                 "\" cannot be a plan's name (line:NAME names a plan published on the line).");
  if (r.Options.Station.LineDatabase.isEmpty())
    return r.Bad(plan.Named + ": line:" + name + " is a plan of the line's, and the line's database is not set " +
                 "(--line-database, or the machine's " + machine_keys::kLineDatabase + ").");
  if (narrowed) return r.Bad(NameOf(*narrowed) + " chooses what runs, and so does --plan; give one.");
  // Only the name is kept; Options.Plan stays empty, as the plan is not fetched in this step.
  r.Options.LinePlan = name;
  r.Options.Run.OnPlan = true;
  return std::nullopt;
}

// --plan, for the window and the scripted run alike.
// The machine's plan too, unless the command line chooses what runs.
TStep ReadPlan(TReading& r) {
  const TOptionTable& opt = r.Opt;
  // Holds the first narrowing option that is set, in the order of the list below; the pointer
  // doubles as the flag and as the name for the refusal.
  const QCommandLineOption* narrowed = nullptr;
  for (const QCommandLineOption* narrowing :
       {&opt.Tests, &opt.Single, &opt.NoDioConfig, &opt.NoSlowDio, &opt.NoFifo, &opt.Verbose})
    if (!narrowed && r.IsSet(*narrowing)) narrowed = narrowing;
  // A narrowing option switches off the machine's plan but not a typed --plan. On a machine with a
  // plan, "--tests 1" simply runs test 1, while "--plan p --tests 1" gets as far as the refusal
  // below.
  const TSetting plan = Effective(r, opt.Plan, narrowed ? std::nullopt : r.Machine.Plan, machine_keys::kPlan);
  Show(r, "plan", plan.Given() ? plan.Value : "none", plan.Source);
  if (!plan.Given()) return std::nullopt;
  // Has to come before ReadRunPlan, which would take the line's name for a plan to read.
  if (plan.Value.startsWith(kLinePlanPrefix)) return ReadLinePlan(r, plan, narrowed);
  QString why;
  r.Options.Plan = ReadRunPlan(plan.Value, why);
  // When the plan is the machine's, the refusal names the setting, since nothing about a plan was
  // typed.
  if (!r.Options.Plan) return r.Bad(plan.Source == TSettingSource::ssMachine ? plan.Named + ": " + why : why);
  // The plan says what runs; an option that narrows it would be a second
  // opinion, and neither would be on the record.
  if (narrowed) return r.Bad(NameOf(*narrowed) + " chooses what runs, and so does --plan; give one.");
  // Set only once the plan has been read and nothing clashes with it.
  r.Options.Run.OnPlan = true;
  return std::nullopt;
}

// --show-settings: each setting as it takes effect, and where from.
TStep ReadShowSettings(TReading& r) {
  if (!r.IsSet(r.Opt.ShowSettings)) return std::nullopt;
  // Called early for the "plan" row it adds to the list. ReadPlan returns either nullopt or a
  // refusal, so any value here is an error to pass on.
  if (const TStep bad = ReadPlan(r)) return bad;
  QString table = "Machine settings: " + r.Machine.Location + "\n";
  for (const TShownSetting& setting : r.Options.Settings)
    table += QString("  %1 %2 (%3)\n").arg(setting.Name, -15).arg(setting.Value).arg(SettingSourceText(setting.Source));
  // Drops the last line break.
  r.Message = table.chopped(1);
  return TCommandLine::clDone;
}

// --bench: a name the simulated bench knows, or "list".
TStep ReadBench(TReading& r) {
  THeadlessOptions& o = r.Options.Run;
  o.Bench = r.Value(r.Opt.Bench);
  if (!HasSimulatedBench())
    return r.Bad("--bench needs the simulated bench; this station is built on the maker's library.");
  // "list" is answered as a request for text, not as a bench, so it ends with clDone and no run
  // starts.
  if (o.Bench == "list") {
    r.Message = ScenarioList();
    return TCommandLine::clDone;
  }
  bool known = false;
  // The name has to match exactly, case included. The refusal below carries the whole list, so the
  // user can pick from it.
  for (const auto& scenario : BenchScenarios()) known |= QString::fromStdString(scenario.Name) == o.Bench;
  if (!known) return r.Bad("No bench is called \"" + o.Bench + "\".\n" + ScenarioList());
  return std::nullopt;
}

// What the scripted run clicks, ticks and clears.
TCommandLine ReadScriptedRun(TReading& r) {
  const TOptionTable& opt = r.Opt;
  THeadlessOptions& o = r.Options.Run;
  o.Serial = r.Value(opt.Serial);
  o.Badge = r.Value(opt.Badge).trimmed();
  // An absent --badge also leaves the text empty, but that is allowed here; only an empty value
  // actually typed is refused.
  if (r.IsSet(opt.Badge) && o.Badge.isEmpty()) return r.Bad("--badge takes a badge's code that is not empty.");
  if (r.IsSet(opt.Bench))
    if (const TStep bench = ReadBench(r)) return *bench;
  // ParseTests has already written its own message, so this returns clBad directly instead of
  // going through Bad. Without --tests, the list keeps its default.
  if (r.IsSet(opt.Tests) && !ParseTests(r.Value(opt.Tests), o.Tests, r.Message)) return TCommandLine::clBad;
  if (r.IsSet(opt.Single)) {
    bool ok = false;
    o.SingleTest = r.Value(opt.Single).toInt(&ok);
    // `ok` is needed besides the range, because text that is no number converts to 0, a valid
    // test.
    if (!ok || o.SingleTest < 0 || o.SingleTest > 3)
      return r.Bad("--single takes a test number from 0 to 3, not \"" + r.Value(opt.Single) + "\".");
  }
  // These options switch checks off, so their sense is turned round: with none given, all three
  // checks stay on.
  o.CheckDioConfig = !r.IsSet(opt.NoDioConfig);
  o.CheckSlowDio = !r.IsSet(opt.NoSlowDio);
  o.CheckFifoSize = !r.IsSet(opt.NoFifo);
  o.VerboseLog = r.IsSet(opt.Verbose);
  o.Screenshot = r.Value(opt.Screenshot);
  o.DetectOnly = r.IsSet(opt.DetectOnly);
  o.WithBenchPanel = r.IsSet(opt.WithPanel);
  o.WithHistory = r.IsSet(opt.WithHistory);
  if (o.WithBenchPanel && !HasSimulatedBench())
    return r.Bad("--with-bench-panel needs the simulated bench; this station is built on the maker's library.");
  return TCommandLine::clHeadless;
}

const char* const kDescription =
    "Production test station for 32-line USB digital-I/O boards.\n"
    "Without options it opens its window, and so it does with options that only set up the\n"
    "station: --records, --no-records, --operator, --station, --line-database, --plan and\n"
    "--sign-out-after. --add-person, --disable-person, --enable-person, --set-role and --set-pin\n"
    "change the people who sign in, then exit; where there are any, the scripted run asks for\n"
    "--badge. --station-plan sets the plan operators may run with --plan, then exits.\n"
    "Any other option asks for the scripted run: the window offscreen, operated as an operator\n"
    "would, doing the whole job (every check box ticked, tests 0 to 3 listed) or the plan's;\n"
    "it prints both logs and exits 0 for PASS, 1 for FAIL, 2 for a bad command line, and 3\n"
    "when its output could not all be written (or it ended before its verdict).";

}  // namespace

// Reads the machine's settings itself; the overload below takes them as an argument, so a caller
// can supply its own.
TCommandLine ParseCommandLine(const QStringList& arguments, TAppOptions& options, QString& message) {
  return ParseCommandLine(arguments, ReadMachineSettings(), options, message);
}

TCommandLine ParseCommandLine(const QStringList& arguments, const TMachineSettings& machine, TAppOptions& options,
                              QString& message) {
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  // Has to outlive `r`, which keeps a reference to it, and be added to the parser before parse is
  // called.
  const TOptionTable opt;
  opt.AddTo(parser);
  TReading r{parser, opt, machine, options, message};
  // parse reports an error and returns, where QCommandLineParser's process would print it and end
  // the program. An unknown option is therefore refused even next to --help.
  if (!parser.parse(arguments)) return r.Bad(parser.errorText() + "\nSee --help.");
  // Answered before any step runs, so help is there even when a machine setting or another
  // option's value is bad.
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
  QString roleText = parser.value(opt.Role);
  // In "--set-role 1234 engineer" the parser takes 1234 as the value and leaves "engineer" over.
  // It is taken only when it is the sole leftover and --role is absent; otherwise the next check
  // refuses it as unexpected.
  if (parser.isSet(opt.SetRole) && positional.size() == 1 && !parser.isSet(opt.Role)) roleText = positional.takeFirst();
  if (!positional.isEmpty()) return r.Bad("Unexpected argument: " + positional.first() + "\nSee --help.");

  // Each mode in turn, the first that decides winning.
  const std::function<TStep()> modes[] = {[&] { return ReadStation(r); },
                                          [&] { return ReadShowSettings(r); },
                                          [&] { return ReadPeopleChange(r, roleText); },
                                          [&] { return ReadSetUpCommands(r); },
                                          [&] { return ReadExport(r); },
                                          [&] { return ReadPlan(r); }};
  // ReadPlan stands last so that commands that exit, such as a people change or an export, are not
  // refused over a machine plan they do not use.
  for (const auto& mode : modes)
    if (const TStep decided = mode()) return *decided;
  // By now the values have been checked, so a bad --plan or --station is refused before a window
  // is chosen.
  if (OnlySetsUpTheStation(arguments)) return TCommandLine::clWindow;
  return ReadScriptedRun(r);
}

}  // namespace station
