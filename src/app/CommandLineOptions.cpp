/*
 * Holds the name, help text and value placeholder of the station's options and registers them with
 * a Qt command line parser. The constructor only builds the option objects; nothing reaches a
 * parser until AddTo copies them in, which has to happen before the parser parses its arguments.
 * Afterwards the same members serve as keys for asking the parser whether an option was given and
 * with what value. No value is checked or converted here, and no default is handed to the parser:
 * a default named in the help is text only, so whoever reads the values has to apply it.
 */
#include "CommandLineOptions.h"

#include "records/PostgresDatabase.h"

namespace station {

// An option with a third argument takes a value, and that argument is just its placeholder in the
// help; one without it is a plain switch. A value is a single argument and stays text: --tests
// "3,0" yields the string 3,0, still to be split, and --single 7 gets through the parser although
// the help says 0 to 3. --set-role takes only the badge code as its value, so in --set-role 4711
// technician the word technician ends up among the parser's positional arguments. Members are
// initialised in the order the header declares them, whatever the order written here.
TOptionTable::TOptionTable()
    : Headless("headless", "The scripted run, as it is."),
      Bench("bench", "Set up the simulated bench as <name> first; \"list\" lists the names.", "name"),
      Tests("tests", "List these tests instead, in this order (\"3,0\"; \"none\").", "list"),
      Single("single", "Click RunSingleTest with test <n> (0 to 3) instead.", "n"),
      NoDioConfig("no-dio-config", "Clear CheckDioConfig."),
      NoSlowDio("no-slow-dio", "Clear Check Slow DIO."),
      NoFifo("no-fifo", "Clear CheckFifoSize."),
      Verbose("verbose", "Tick VerboseLog: every stream word in the detail log."),
      Screenshot("screenshot", "Save the window as a PNG.", "file"),
      DetectOnly("detect-only", "Only detect the boards and print what was found."),
      WithPanel("with-bench-panel", "Open the bench panel too; a screenshot shows it beside the window."),
      WithHistory("with-history",
                  "Open the history window after the run; a screenshot shows it beside the "
                  "window."),
      Serial("serial",
             "The board's serial number, recorded with the run; with --export-records, export "
             "only runs whose serial holds <text>.",
             "text"),
      Records("records",
              "Keep the runs in <file> rather than records.sqlite in the user's data folder "
              "(window and scripted run).",
              "file"),
      NoRecords("no-records", "Keep no record of the runs."),
      OperatorName("operator", "The operator's name, recorded with every run.", "name"),
      StationName("station", "This station's name in the records (default: the host name).", "name"),
      ExportRecords("export-records",
                    "Write the recorded runs to <file>.csv (a row per run) or <file>.json (a "
                    "document per run, with its logs), then exit.",
                    "file"),
      Since("since", "With --export-records: runs from <date> (YYYY-MM-DD) on.", "date"),
      LineDatabase(
          "line-database",
          QString(
              "Send every run, once committed here, to the line's PostgreSQL database <conninfo> (a libpq connection "
              "string or URI, such as \"service=line\" or \"host=db dbname=line user=station7\"; the password "
              "comes from ") +
              kPasswordFile + ", PGPASSFILE or a service file, never from here).",
          "conninfo"),
      InitLine("init-line-database",
               "Make the line database's tables, or bring them to this station's schema, as "
               "the role --line-database names (its owner), then exit."),
      Plan("plan",
           "Start on the plan in <file> (see plans/full-test.json): its check boxes, clock and "
           "tests, locked, and its name on every record. The scripted run takes it instead of "
           "its own choices. line:NAME takes the newest version of the plan NAME published on the "
           "line (--publish-plan), and each newer one between runs; a copy serves while the line is away.",
           "file"),
      Badge("badge",
            "Sign in as the holder of badge <code> for the scripted run, which a station whose "
            "people sign in asks for; a PIN, where the role needs one, comes from STATION_PIN "
            "or standard input, never from here.",
            "code"),
      SignOutAfter("sign-out-after",
                   "Sign out whoever is signed in after <minutes> without a click or a scan "
                   "(default 30).",
                   "minutes"),
      AddPerson("add-person",
                "Add the holder of badge <code> to the people who sign in, with --name and "
                "--role: on --line-database, or in the records file. Then exit.",
                "code"),
      PersonName("name", "With --add-person: the person's name.", "name"),
      Role("role", "With --add-person: operator, technician or engineer.", "role"),
      DisablePerson("disable-person", "Disable the badge <code>: its holder signs in no more. Then exit.", "code"),
      EnablePerson("enable-person", "Enable the badge <code> again: its holder signs in once more. Then exit.", "code"),
      SetRole("set-role", "--set-role CODE ROLE: give the holder of badge <code> another role. Then exit.", "code"),
      SetPin("set-pin",
             "Set the PIN of the holder of badge <code>, read from STATION_PIN or the terminal "
             "(never from here); only its hash is kept. Then exit.",
             "code"),
      StationPlan(
          "station-plan",
          "Set the plan in <file> as this station's: its operators and technicians may run it with --plan; any other "
          "plan is an engineer's, and its runs engineering runs. On record in the records file. Then exit.",
          "file"),
      PublishPlan("publish-plan",
                  "Publish the plan in <file> on the line's database as the next version of its name, for the "
                  "stations whose plan is line:NAME; an engineer's (--badge, and a PIN from STATION_PIN or "
                  "standard input, where people sign in). On record. Then exit.",
                  "file"),
      Person("person", "With --export-records: only runs of the person with this badge or name.", "who"),
      WithEngineering("with-engineering-runs",
                      "With --export-records: engineering runs too (their choices differed "
                      "from the station's plan), which are left out otherwise."),
      ShowSettings("show-settings",
                   "Print each setting as it takes effect (the station's name, the line database, the plan, the "
                   "records, the idle sign-out) and where it came from: the machine's settings, the command line "
                   "or the default. Then exit.") {}

// The parser keeps its own copies, so it does not depend on the table's lifetime, and a later
// lookup through a member goes by the option's name. Names have to be unique within a parser: Qt
// refuses an option whose name is already taken, so this is called once for each parser.
void TOptionTable::AddTo(QCommandLineParser& parser) const {
  // The list is written by hand and nothing checks it against the members: an option left out
  // still compiles, but the parser then reports it as unknown when someone gives it. Its order is
  // the order of the help, so a new option belongs beside those it works with, as --name and
  // --role follow --add-person.
  parser.addOptions({Headless,  Bench,        Tests,       Single,        NoDioConfig,     NoSlowDio,
                     NoFifo,    Verbose,      Screenshot,  DetectOnly,    WithPanel,       WithHistory,
                     Serial,    Records,      NoRecords,   OperatorName,  StationName,     ExportRecords,
                     Since,     LineDatabase, InitLine,    Plan,          Badge,           SignOutAfter,
                     AddPerson, PersonName,   Role,        DisablePerson, EnablePerson,    SetRole,
                     SetPin,    StationPlan,  PublishPlan, Person,        WithEngineering, ShowSettings});
}

}  // namespace station
