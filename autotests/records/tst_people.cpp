// The people who sign in: what each role may do, PINs kept only as argon2id
// hashes, the rules of signing in on an injected clock (a PIN where the
// role needs one, five wrong then a minute's wait, the idle sign-out, a
// badge that switches person), wrong PINs on record counting across
// restarts, and engineering runs left out of the history and the yield.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TempDir.h"
#include "records/Events.h"
#include "records/History.h"
#include "records/People.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "access/SignIn.h"

namespace {

using station::TAction;
using station::TPerson;
using station::TRole;
using station::TSignIn;
using Step = station::TSignIn::TStep;
using namespace std::chrono_literals;

// --- What each role may do ------------------------------------------------------

struct TRoleCase {
  // Braces fill each row in the order action, operator, technician, engineer, so a column moved
  // here silently changes the meaning of the whole table below.
  TAction Action;
  bool Operator, Technician, Engineer;
};

// The false cells are asked as well as the true ones, so a right granted by mistake fails here
// just as one taken away does. Clearing a plan's way for operators, for example, would trip the
// `aPlans` row in its first column.
TEST(RoleTest, EachRoleMayDoExactlyItsRow) {
  const TRoleCase table[] = {
      {TAction::aRunPlan, true, true, true},        {TAction::aClearFifo, true, true, true},
      {TAction::aChangeChoices, false, true, true}, {TAction::aPlans, false, false, true},
      {TAction::aBenchPanel, false, true, true},
  };
  for (const TRoleCase& c : table) {
    // The three checks below are the same lines for each row; the trace puts the action's name
    // into a failure, which otherwise would not tell which row broke.
    SCOPED_TRACE(station::ActionText(c.Action));
    EXPECT_EQ(station::Allows(TRole::roOperator, c.Action), c.Operator);
    EXPECT_EQ(station::Allows(TRole::roTechnician, c.Action), c.Technician);
    EXPECT_EQ(station::Allows(TRole::roEngineer, c.Action), c.Engineer);
  }
  EXPECT_FALSE(station::NeedsPin(TRole::roOperator));
  EXPECT_TRUE(station::NeedsPin(TRole::roTechnician));
  EXPECT_TRUE(station::NeedsPin(TRole::roEngineer));
}

// Works on the hash text alone, with no sign-in around it. `PinMatches` is the only way to check a
// PIN here, since the salt rules out hashing again and comparing strings.
TEST(PinTest, KeptOnlyAsAnArgon2idHashThatChecksIt) {
  const std::string hash = station::HashPin("4711");
  EXPECT_THAT(hash, testing::StartsWith("$argon2id$"));
  // The digits must not appear in the kept text in any place, not merely differ from it as a
  // whole.
  EXPECT_EQ(hash.find("4711"), std::string::npos);
  EXPECT_NE(station::HashPin("4711"), hash) << "salted";
  EXPECT_TRUE(station::PinMatches(hash, "4711"));
  EXPECT_FALSE(station::PinMatches(hash, "4712"));
  EXPECT_FALSE(station::PinMatches(hash, ""));
  // An empty hash is how a person without a PIN is held, as `NoPin_` below. Were an empty PIN to
  // match it, an engineer whose PIN was not yet set could get in by typing nothing.
  EXPECT_FALSE(station::PinMatches("", "")) << "no PIN set lets nobody in";
}

// --- Signing in, on a clock of the test's own ------------------------------------

struct TEvent {
  // `Badge` stays empty when the event comes without a person.
  std::string Kind, Detail, Badge;
};

// Gives each test five people, a clock that stands still until the test moves it, and a list of
// the events in the order they came. The `TSignIn` from `Make` calls back into this object, so it
// must live no longer than the fixture; as a local of the test body it does.
class SignInTest : public testing::Test {
 protected:
  SignInTest() {
    // The order is badge, name, role, PIN hash, disabled. The empty hash does no harm for an
    // operator, whose role needs no PIN.
    Ann_ = {"100", "Ann Lee", TRole::roOperator, "", false};
    Tom_ = {"200", "Tom Ito", TRole::roTechnician, station::HashPin("4711"), false};
    Eve_ = {"300", "Eve Roy", TRole::roEngineer, station::HashPin("9999"), false};
    Gone_ = {"400", "Gus Day", TRole::roOperator, "", true};
    // An engineer needs a PIN, and this one has no hash, so the badge is refused outright instead
    // of leading to a PIN question that no answer could satisfy.
    NoPin_ = {"500", "Nia Orr", TRole::roEngineer, "", false};
    People_ = {Ann_, Tom_, Eve_, Gone_, NoPin_};
  }
  // The idle limit is 30 minutes, which the idle tests reach to the minute. Without an argument
  // the count is empty and `TSignIn` counts wrong PINs itself; with one, the callbacks passed in
  // hold the count.
  TSignIn Make(TSignIn::TPinCount count = {}) {
    return TSignIn([this] { return Now_; }, 30min,
                   [this](const std::string& kind, const std::string& detail, const TPerson* who) {
                     // The person may be null, so the pointer is tested before its badge is read.
                     // The badge is copied into the event, which then needs nothing of the person
                     // after the callback returns.
                     Events_.push_back({kind, detail, who ? who->Badge : ""});
                   },
                   std::move(count));
  }
  // One string per event, such as "sign-in 100", so a single comparison covers the kind, the
  // person and the order.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const TEvent& e : Events_) kinds.push_back(e.Kind + " " + e.Badge);
    return kinds;
  }

  // Nothing but the tests moves this, so limits such as 59 s against 60 s are met exactly and
  // without sleeping.
  std::chrono::steady_clock::time_point Now_{};
  std::vector<TEvent> Events_;
  TPerson Ann_, Tom_, Eve_, Gone_, NoPin_;
  std::vector<TPerson> People_;
};

// Follows one station through two people: an operator's badge signs in at once, a technician's
// only opens the PIN question. `Pin` is given no badge, so `TSignIn` has to remember whom the last
// scan named.
TEST_F(SignInTest, BadgeAloneForAnOperatorThenPinForTheOthers) {
  TSignIn s = Make();
  EXPECT_FALSE(s.Allows(TAction::aRunPlan)) << "nobody signed in may do nothing";
  EXPECT_EQ(s.Badge(People_, "100").Step, Step::sSignedIn);
  EXPECT_EQ(s.Current()->Name, "Ann Lee");
  EXPECT_TRUE(s.Allows(TAction::aRunPlan));
  EXPECT_FALSE(s.Allows(TAction::aChangeChoices));
  // The text names the person signed in and their role, so it has to be asked for while Ann is
  // still current.
  EXPECT_EQ(s.Refusal(TAction::aChangeChoices),
            "run without a plan or change its choices needs a technician (Ann Lee is an operator)");

  // Tom's badge switches from Ann, once his PIN is right.
  const auto asked = s.Badge(People_, "200");
  EXPECT_EQ(asked.Step, Step::sPinNeeded);
  EXPECT_EQ(asked.Message, "PIN for Tom Ito (technician):");
  EXPECT_FALSE(s.Current()) << "Ann is signed out as the badge is scanned";
  EXPECT_EQ(s.Pin("4711").Step, Step::sSignedIn);
  EXPECT_TRUE(s.Allows(TAction::aBenchPanel));
  EXPECT_FALSE(s.Allows(TAction::aPlans));
  EXPECT_EQ(s.Refusal(TAction::aPlans), "save or open a plan needs an engineer (Tom Ito is a technician)");
  s.SignOut();
  EXPECT_FALSE(s.Current());
  // The whole list in order: Ann's sign-out comes before Tom's sign-in. Neither the scan that
  // asked for a PIN nor the calls to `Allows` and `Refusal` left an event.
  EXPECT_THAT(Kinds(), testing::ElementsAre("sign-in 100", "sign-out 100", "sign-in 200", "sign-out 200"));
}

struct TRefusedCase {
  const char* Name;
  const char* Badge;
  const char* Message;
  const char* Event;  // empty: none
};
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

// Joins the people, clock and event list of `SignInTest` with a case as parameter, so each refusal
// starts with nobody signed in and no events.
class SignInRefusedTest : public SignInTest, public testing::WithParamInterface<TRefusedCase> {};

TEST_P(SignInRefusedTest, SaysWhyAndSignsNobodyIn) {
  TSignIn s = Make();
  const auto answer = s.Badge(People_, GetParam().Badge);
  EXPECT_EQ(answer.Step, Step::sRefused);
  EXPECT_EQ(answer.Message, GetParam().Message);
  EXPECT_FALSE(s.Current());
  if (*GetParam().Event) {
    // Stops the test when the count is off, as the next line reads the first element.
    ASSERT_EQ(Events_.size(), 1u);
    EXPECT_EQ(Events_[0].Kind, GetParam().Event);
  } else {
    EXPECT_TRUE(Events_.empty());
  }
}

// An unknown and a disabled badge differ in what the person is told but share one kind of event; a
// missing PIN is recorded as a refused action. The case names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Badges, SignInRefusedTest,
    testing::Values(TRefusedCase{"Unknown", "999", "No one holds that badge.", "unknown badge"},
                    TRefusedCase{"Disabled", "400", "The badge of Gus Day is disabled.", "unknown badge"},
                    TRefusedCase{"NoPinSetYet", "500", "Nia Orr has no PIN yet (--set-pin sets one).",
                                 "refused action"}),
    [](const auto& info) { return info.param.Name; });

// Uses the count that `TSignIn` keeps itself, as `Make` gets none. The wait belongs to the badge
// and not to the station, which is why Eve can sign in during Tom's.
TEST_F(SignInTest, FiveWrongPinsMakeTheBadgeWaitAMinute) {
  TSignIn s = Make();
  ASSERT_EQ(s.Badge(People_, "200").Step, Step::sPinNeeded);
  // Wrong PINs one to four leave the question open, so no new scan is needed between them; the
  // fifth below is the one that starts the wait.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Pin("0000").Step, Step::sPinNeeded);
  const auto fifth = s.Pin("0000");
  EXPECT_EQ(fifth.Step, Step::sWaiting);
  EXPECT_EQ(fifth.Message, "5 wrong PINs in a row for Tom Ito: the badge waits a minute.");
  // The fifth wrong PIN leaves two events, its own "wrong PIN" and after it the "PIN wait", which
  // is therefore the last.
  EXPECT_EQ(Events_.back().Kind, "PIN wait");
  // What is typed next is still a PIN: refused while the badge waits, and
  // neither counted nor on record.
  const size_t events = Events_.size();
  EXPECT_EQ(s.Pin("4711").Step, Step::sWaiting);
  EXPECT_EQ(Events_.size(), events);

  // Within the minute, not even the right PIN gets in; another badge does.
  Now_ += 59s;
  // 59 s into the wait one second is left, and already the scan is refused, before any PIN is
  // asked for.
  EXPECT_EQ(s.Badge(People_, "200").Step, Step::sWaiting);
  EXPECT_EQ(s.Badge(People_, "300").Step, Step::sPinNeeded);
  EXPECT_EQ(s.Pin("9999").Step, Step::sSignedIn);
  // 59 s and 1 s make 60 s: the wait is over at the full minute, not after it. The limit is tested
  // from both sides, so a change from "less than" to "at most" would show.
  Now_ += 1s;
  ASSERT_EQ(s.Badge(People_, "200").Step, Step::sPinNeeded);
  EXPECT_EQ(s.Pin("4711").Step, Step::sSignedIn);
  // Only the five zeros count. The right PIN typed during the wait, Eve's and Tom's last one added
  // nothing.
  EXPECT_EQ(std::count_if(Events_.begin(), Events_.end(), [](const TEvent& e) { return e.Kind == "wrong PIN"; }), 5);
}

// Here the count lives outside `TSignIn`, in a variable that stands for the shared record.
// `TSignIn` has to ask for it anew at each step instead of keeping its own copy, or it would miss
// what others add in between.
TEST_F(SignInTest, WrongPinsKeptElsewhereCountWithThoseOfOtherProcesses) {
  // The count on record: three wrong before, and others' wrong PINs land
  // there between this one's steps.
  TSignIn::TPinHistory onRecord{3, 0ms};
  // Both callbacks hold `onRecord` by reference, so a change the test makes to it directly is seen
  // at the next `Read`.
  TSignIn::TPinCount count;
  count.Read = [&](const std::string& badge) { return badge == "200" ? onRecord : TSignIn::TPinHistory{}; };
  count.AddWrong = [&](const TPerson&) {
    // The limit is compared with "at least" because others add too. From 3, the first wrong PIN
    // makes 4; another process makes it 5 unseen by this callback; the next makes 6, which a test
    // for exactly 5 would let pass. Reaching the limit sets the count back to 0 and begins a wait
    // of 60 s.
    if (++onRecord.WrongInARow >= TSignIn::kWrongPinsBeforeAWait) onRecord = {0, 60s};
    return onRecord;
  };
  TSignIn s = Make(count);
  ASSERT_EQ(s.Badge(People_, "200").Step, Step::sPinNeeded);
  EXPECT_EQ(s.Pin("0000").Step, Step::sPinNeeded);
  onRecord.WrongInARow += 1;  // another process's wrong PIN
  EXPECT_EQ(s.Pin("0000").Step, Step::sWaiting);
  EXPECT_EQ(s.Pin("4711").Step, Step::sWaiting) << "the right PIN waits too";
  EXPECT_TRUE(Events_.empty()) << "the count on record keeps its own events";
  // A wait another process began holds here at the next step.
  TSignIn other = Make(count);
  EXPECT_EQ(other.Badge(People_, "200").Step, Step::sWaiting);
  onRecord = {};
  // The badge scanned during the wait is still remembered: once the record shows no wait, the PIN
  // alone signs in, without a second scan.
  EXPECT_EQ(other.Pin("4711").Step, Step::sSignedIn);
}

// `DropIdlePin` does the dropping when it is called, and answers whether it did; time passing
// alone changes nothing. At 29 minutes the question stands, at exactly 30 it goes.
TEST_F(SignInTest, PinAwaitedForTheIdleTimeIsAwaitedNoMore) {
  TSignIn s = Make();
  ASSERT_EQ(s.Badge(People_, "200").Step, Step::sPinNeeded);
  Now_ += 29min;
  EXPECT_FALSE(s.DropIdlePin()) << "gloves: a slow PIN is still taken";
  EXPECT_EQ(s.Pin("4711").Step, Step::sSignedIn);
  s.SignOut();
  ASSERT_EQ(s.Badge(People_, "200").Step, Step::sPinNeeded);
  Now_ += 30min;
  EXPECT_TRUE(s.DropIdlePin());
  // With the question dropped there is no person the PIN could belong to, so even the right one is
  // refused. Otherwise the next passer-by would be answering for Tom.
  EXPECT_EQ(s.Pin("4711").Step, Step::sRefused);
}

// The sign-out happens inside `CheckIdle`, so it has to be called again and again for the limit to
// take effect.
TEST_F(SignInTest, IdleForItsTimeSignsOutByItself) {
  TSignIn s = Make();
  ASSERT_EQ(s.Badge(People_, "100").Step, Step::sSignedIn);
  Now_ += 29min;
  EXPECT_FALSE(s.CheckIdle());
  s.Activity();
  Now_ += 29min;
  // 58 minutes since the sign-in but 29 since `Activity`, so the person stays; one more minute
  // makes 30 since the click and ends it.
  EXPECT_FALSE(s.CheckIdle()) << "a click starts the idle time again";
  Now_ += 1min;
  EXPECT_TRUE(s.CheckIdle());
  EXPECT_FALSE(s.Current());
  EXPECT_EQ(Events_.back().Kind, "automatic sign-out");
  EXPECT_EQ(Events_.back().Detail, "idle for 30 minutes");
  EXPECT_FALSE(s.CheckIdle()) << "once";
}

// --- In the records ------------------------------------------------------------------

TEST(PeopleRecordsTest, ListAndEventsReadBackAndCountWrongPins) {
  support::TTempDir dir;
  station::TRecordStore store(dir.File("records.sqlite"));
  TPerson tom{"200", "Tom Ito", TRole::roTechnician, station::HashPin("4711"), false};
  station::SavePerson(store.Db(), tom);
  station::SavePerson(store.Db(), {"100", "Ann Lee", TRole::roOperator, "", false});
  EXPECT_EQ(station::FindPerson(store.Db(), "200"), tom);
  EXPECT_EQ(station::LoadPeople(store.Db()).size(), 2u);
  // Puts the given list in place of the whole one, so Ann, who is not in it, is gone afterwards.
  station::ReplacePeople(store.Db(), {tom});
  EXPECT_EQ(station::LoadPeople(store.Db()), std::vector<TPerson>{tom});

  // Newest first: sign-in, two wrong since; then a wait 20 s ago.
  auto event = [&](const char* kind, int64_t at) {
    station::TStationEvent e = station::NewEvent("station-1", kind, "");
    e.Badge = "200";
    // Overwrites the time of the new event, so the sums below rest on fixed milliseconds and not
    // on the real clock.
    e.AtMs = at;
    store.EventHappened(e);
  };
  event(station::events::kWrongPin, 1000);
  event(station::events::kSignIn, 2000);
  event(station::events::kWrongPin, 3000);
  event(station::events::kWrongPin, 4000);
  // The last two arguments are the present time and the length of a wait. Going back from 5000,
  // the wrong PINs at 4000 and 3000 count; the sign-in at 2000 ends the row, so the one at 1000
  // does not.
  auto wrong = station::WrongPinsOnRecord(store.Db(), "200", 5000, 60'000);
  EXPECT_EQ(wrong.InARow, 2);
  EXPECT_EQ(wrong.WaitLeftMs, 0);
  event(station::events::kPinWait, 10'000);
  // The wait began at 10,000 and lasts 60,000; at 30,000 it has run for 20,000, which leaves
  // 40,000. It also ends the row, so the two wrong PINs before it no longer count.
  wrong = station::WrongPinsOnRecord(store.Db(), "200", 30'000, 60'000);
  EXPECT_EQ(wrong.InARow, 0);
  EXPECT_EQ(wrong.WaitLeftMs, 40'000);
  EXPECT_EQ(station::WrongPinsOnRecord(store.Db(), "100", 30'000, 60'000).InARow, 0);
  EXPECT_EQ(station::LoadEvents(store.Db()).size(), 5u);
  EXPECT_EQ(station::AsInt(store.Db().Query("SELECT COUNT(*) FROM events_pending").at(0).at(0)), 5)
      << "every event waits for the line";
}

// Eight wrong PINs at once, each from a connection of its own as from a
// process of its own: counted one after the other, so the badge waits as
// after five in a row, and exactly one wait is on record.
TEST(WrongPinCountTest, EightAtOnceMakeTheBadgeWait) {
  support::TTempDir dir;
  // The store is opened and closed once before the threads start, so they find the file made and
  // do not race to make it.
  const std::string path = dir.File("records.sqlite");
  { station::TRecordStore made(path); }
  std::vector<std::thread> tries;
  std::atomic<int> waiting{0};
  for (int i = 0; i < 8; ++i)
    tries.emplace_back([&] {
      auto event = [](const char* kind) {
        station::TStationEvent e = station::NewEvent("station-1", kind, "");
        e.Badge = "200";
        return e;
      };
      const auto db = station::OpenRecordsForUpload(path);
      // One call both records the wrong PIN and decides about the wait. Were the count read and
      // the event written in separate steps, two threads could both read 4 and the limit would be
      // missed or the wait recorded twice.
      const auto after =
          station::CountWrongPin(*db, event(station::events::kWrongPin), event(station::events::kPinWait), 5, 60'000);
      waiting += after.WaitLeftMs > 0;
    });
  // The threads use `path` and `waiting` by reference, so they must all have ended before the
  // results are read and the locals go.
  for (std::thread& t : tries) t.join();
  // In whatever order they come, the first four see no wait, the fifth begins it and the sixth to
  // eighth meet it: 8 - 4 = 4.
  EXPECT_EQ(waiting, 4) << "the fifth and every one after it";
  const auto db = station::OpenRecordsForReading(path);
  // These events carry the real time from `NewEvent`, so the present time has to be the real one
  // too.
  EXPECT_GT(station::WrongPinsOnRecord(*db, "200", station::UtcNowMs(), 60'000).WaitLeftMs, 0);
  EXPECT_EQ(station::LoadEvents(*db, "WHERE kind = $1", {std::string(station::events::kPinWait)}).size(), 1u);
}

// An engineering run (choices that differ from the plan) is no board's
// first: it stays out of the history and the yield unless asked for.
TEST(EngineeringRunTest, LeftOutOfHistoryAndYieldUnlessAsked) {
  support::TTempDir dir;
  station::TRecordStore store(dir.File("records.sqlite"));
  // Writes a finished run straight into the records, without a bench. Both runs share the serial
  // SN-1, so they are two runs of one board, and the operator's name follows from the badge.
  auto run = [&](const std::string& id, int64_t at, station::TRunVerdict verdict, bool engineering,
                 const std::string& badge) {
    station::TRunRecord r;
    r.RunId = id;
    r.StationId = "station-1";
    r.Serial = "SN-1";
    r.StartedAtMs = at;
    r.EndedAtMs = at + 10;
    r.Verdict = verdict;
    r.Engineering = engineering;
    r.Badge = badge;
    r.Operator = badge == "200" ? "Tom Ito" : "Ann Lee";
    station::WriteWholeRun(store.Db(), r, "s");
  };
  // The engineering run is the earlier one and a failure. If it counted, the board's first run
  // would be a FAIL and the first-pass figure 0 instead of 1.
  run("eng", 1000, station::TRunVerdict::rvFail, true, "200");
  run("prod", 2000, station::TRunVerdict::rvPass, false, "100");

  station::THistoryFilter filter;
  EXPECT_EQ(station::CountRuns(store.Db(), filter), 1);
  const station::TYield yield = station::QueryYield(store.Db(), filter);
  EXPECT_EQ(yield.NewBoards, 1);
  EXPECT_EQ(yield.FirstPass, 1) << "the engineering run's failure is not the board's first run";
  filter.WithEngineering = true;
  EXPECT_EQ(station::CountRuns(store.Db(), filter), 2);
  filter.Person = "200";
  // The badge finds the engineering run only because `WithEngineering` is still set from above;
  // the conditions of a filter apply together.
  EXPECT_EQ(station::CountRuns(store.Db(), filter), 1);
  filter.Person = "Ann Lee";
  // The same field takes a badge or a full name; the run id shows that the right one of the two
  // was found.
  EXPECT_EQ(station::QueryRuns(store.Db(), filter, std::nullopt, 10).at(0).RunId, "prod");
  filter.Person = "Ann";
  EXPECT_EQ(station::CountRuns(store.Db(), filter), 0) << "a person is named whole";
}

}  // namespace
