/*
 * Changes the list of people, or sets the station's plan, from the command line, with an event on
 * record that names the system's user. A change to people goes to the line database when one is
 * named, else to the station's own records file, and takes the same path in both: a new PIN is
 * asked for first, then the person is looked up, altered in memory and saved together with the
 * event in one transaction. A refusal is explained where it is found and travels up as an empty
 * optional, which becomes exit code 2.
 */
#include "PeopleCommands.h"

#include <QtGlobal>
#include <cstdio>
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "CommandLine.h"
#include "Records.h"
#include "platform/SecretInput.h"
#include "records/Events.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"
#include "records/StationPlan.h"

namespace station {

std::string SystemUser() {
#ifndef _WIN32
  // The effective user's entry in the system's user database comes before the environment, whose
  // variables anyone can set; they serve on Windows and where there is no entry.
  if (const passwd* user = getpwuid(geteuid()); user && user->pw_name) return user->pw_name;
#endif
  for (const char* name : {"USERNAME", "USER", "LOGNAME"})
    if (const QString user = qEnvironmentVariable(name); !user.isEmpty()) return user.toStdString();
  return "an unknown user";
}

namespace {

constexpr size_t kShortestPin = 4;

// Characters, not bytes: "éé" is two.
size_t Characters(const std::string& utf8) {
  // In UTF-8 every byte after a character's first has the form 10xxxxxx and is skipped: "é" is C3
  // A9, where C3 counts and A9 does not.
  size_t count = 0;
  for (const unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

// The new PIN: STATION_PIN, or typed twice at the terminal, or a line of
// standard input. None, having said why.
std::optional<std::string> NewPin(const TPerson& person) {
  std::optional<std::string> pin;
  if (qEnvironmentVariableIsSet("STATION_PIN")) {
    pin = qEnvironmentVariable("STATION_PIN").toStdString();
  } else {
    pin = ReadSecretLine("New PIN for " + person.Name + ": ");
    // Only a terminal is asked twice; piped input gives its one line. A second answer that never
    // comes differs from the first, so it refuses too.
    if (pin && InputIsTerminal() && ReadSecretLine("The same PIN again: ") != pin) {
      std::fprintf(stderr, "The two PINs differ; nothing was changed.\n");
      return std::nullopt;
    }
  }
  // A STATION_PIN that is set but too short ends here as well, without turning to the prompt:
  // "123" is refused, "1234" passes.
  if (!pin || Characters(*pin) < kShortestPin) {
    std::fprintf(stderr, "A PIN has at least %zu characters (from STATION_PIN or the terminal); nothing was changed.\n",
                 kShortestPin);
    return std::nullopt;
  }
  return pin;
}

// The change made to `person`, or a refusal (exit 2) said on standard error.
// `what` says it for the record.
std::optional<TPerson> Changed(const TPeopleChange& change, std::optional<TPerson> person, std::string& what,
                               const std::optional<std::string>& pin) {
  const std::string badge = change.Badge.toStdString();
  // Adding needs a badge that nobody holds, so it is settled first; the other kinds need a person
  // who was found.
  if (change.Kind == TPeopleChange::TKind::pcAdd) {
    if (HasControlCharacter(badge) || HasControlCharacter(change.Name.toStdString())) {
      std::fprintf(stderr,
                   "A badge's code or a name holds no control character (a line break, a tab, an escape); "
                   "nothing was changed.\n");
      return std::nullopt;
    }
    if (person) {
      std::fprintf(stderr, "The badge %s is %s's already; --set-role or --disable-person change that.\n", badge.c_str(),
                   person->Name.c_str());
      return std::nullopt;
    }
    TPerson added;
    added.Badge = badge;
    // Trimmed only after the check above, so a name ending in a line break is refused, not quietly
    // shortened.
    added.Name = change.Name.trimmed().toStdString();
    added.Role = change.Role;
    what = "added " + badge + " " + added.Name + " as " + RoleText(added.Role);
    return added;
  }
  if (!person) {
    std::fprintf(stderr, "No one holds the badge %s.\n", badge.c_str());
    return std::nullopt;
  }
  switch (change.Kind) {
    case TPeopleChange::TKind::pcDisable:
      person->Disabled = true;
      what = "disabled " + badge + " " + person->Name;
      break;
    case TPeopleChange::TKind::pcEnable:
      person->Disabled = false;
      what = "enabled " + badge + " " + person->Name;
      break;
    case TPeopleChange::TKind::pcSetRole:
      person->Role = change.Role;
      what = "made " + badge + " " + person->Name + " " + RoleText(change.Role);
      break;
    case TPeopleChange::TKind::pcSetPin: {
      // No message is needed: the PIN was asked for before the transaction, and whatever prevented
      // it has been said there.
      if (!pin) return std::nullopt;
      person->PinHash = HashPin(*pin);
      // An empty hash means that hashing failed; returning here keeps it from replacing the hash
      // on record.
      if (person->PinHash.empty()) {
        std::fprintf(stderr, "The PIN could not be hashed; nothing was changed.\n");
        return std::nullopt;
      }
      what = "set the PIN of " + badge + " " + person->Name;
      break;
    }
    case TPeopleChange::TKind::pcAdd: break;
  }
  return person;
}

// The change, and its event, in one transaction of `db`.
// A new PIN, asked for before any transaction opens: a prompt waiting for
// its answer holds no lock of the records, which runs beside it need. None,
// having said why, for a change that cannot have one.
std::optional<std::string> PinFirst(TDatabase& db, const TPeopleChange& change) {
  const auto person = FindPerson(db, change.Badge.toStdString());
  if (!person) {
    std::fprintf(stderr, "No one holds the badge %s.\n", change.Badge.toStdString().c_str());
    return std::nullopt;
  }
  if (!NeedsPin(person->Role)) {
    std::fprintf(stderr, "%s is an operator: operators sign in with their badge alone.\n",
                 WithControlsEscaped(person->Name).c_str());
    return std::nullopt;
  }
  return NewPin(*person);
}

int Apply(TDatabase& db, const TPeopleChange& change, const std::string& station, bool waitsForTheLine,
          const std::string& where) {
  std::optional<std::string> pin;
  // Only setting a PIN asks for one; for the other kinds it stays empty and is never read.
  if (change.Kind == TPeopleChange::TKind::pcSetPin && !(pin = PinFirst(db, change))) return 2;
  TTransaction transaction(db, true);
  std::string what;
  // Looked up afresh inside the transaction, as the person may have changed while the prompt
  // waited, and saving the earlier copy would undo that. A refusal returns before anything is
  // written.
  const auto person = Changed(change, FindPerson(db, change.Badge.toStdString()), what, pin);
  if (!person) return 2;
  SavePerson(db, *person);
  TStationEvent event = NewEvent(station, events::kPeopleChanged, what + ", by " + SystemUser() + " at " + station);
  InsertEvent(db, event, waitsForTheLine);
  transaction.Commit();
  // The record keeps the small first letter and the screen gets a capital: "disabled 17 Ann" is
  // printed as "Disabled 17 Ann".
  std::printf("%s%s in %s.\n", QString::fromStdString(what.substr(0, 1)).toUpper().toStdString().c_str(),
              what.substr(1).c_str(), where.c_str());
  if (change.Kind == TPeopleChange::TKind::pcAdd && NeedsPin(person->Role))
    std::printf("%s signs in with a PIN: set it with --set-pin %s.\n", person->Name.c_str(), person->Badge.c_str());
  return 0;
}

}  // namespace

int ChangePeople(const TAppOptions& options) {
  // Started before either database is opened, whatever the change, so a failure here leaves both
  // untouched.
  if (!StartPinHashing()) {
    std::fprintf(stderr, "The PINs' hashing library could not start.\n");
    return 1;
  }
  const std::string station = StationName(options.Station);
  try {
    if (!options.Station.LineDatabase.isEmpty()) {
      const auto line = OpenLineDatabase(options.Line, false);
      // Stations copy the list with their next upload.
      return Apply(*line, options.People, station, false, "the line database (" + options.Line.Display + ")");
    }
    const QString path = PrepareRecords(options.Station);
    TRecordStore store(path.toStdString());
    if (PeopleAreTheLines(store.Db())) {
      std::fprintf(stderr,
                   "The people at this station are the line's, copied from it: a change here would be undone by the "
                   "next copy. Change them on the line, with --line-database; nothing was changed.\n");
      return 2;
    }
    // This event is marked as waiting for the line, unlike the one above, which is written to the
    // line itself.
    return Apply(store.Db(), options.People, station, true, "the records at " + path.toStdString());
  } catch (const TDbError& error) {
    std::fprintf(stderr, "The people could not be changed: %s.\n", error.what());
    return 1;
  }
}

int SetStationPlanFrom(const TAppOptions& options) {
  // StationPlan must hold a plan by now; main comes here only for clStationPlan.
  const TRunPlan& plan = *options.StationPlan;
  const std::string station = StationName(options.Station);
  try {
    const QString path = PrepareRecords(options.Station);
    TRecordStore store(path.toStdString());
    const std::string text = plan.Name + " (SHA-256 " + plan.Digest + ")";
    // The digest is kept beside the name because the scripted sign-in compares digests: a local
    // plan edited under the same name no longer counts as the station's.
    SetStationPlan(store.Db(), {plan.Name, plan.Digest},
                   NewEvent(station, events::kStationPlanSet, text + ", by " + SystemUser() + " at " + station));
    std::printf("The station's plan is %s, in the records at %s.\n", text.c_str(), path.toStdString().c_str());
    return 0;
  } catch (const TDbError& error) {
    std::fprintf(stderr, "The station's plan could not be set: %s.\n", error.what());
    return 1;
  }
}

}  // namespace station
