// The line's database on a real PostgreSQL server (started by the test
// command): runs uploaded whole and exactly once, whatever the server, the
// network or the station does meanwhile; the faults a station meets,
// each with its message, the runs staying here; the whole line's history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "LineServer.h"
#include "RecordingRig.h"
#include "records/Events.h"
#include "records/History.h"
#include "records/People.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "platform/Uuid.h"

namespace {

using station::TLineStatus;
using station::TRunRecord;
using station::TRunVerdict;
using support::TLineServer;
using support::TTempDir;
using State = station::TLineStatus::TState;

// The ceiling for waits that should end well. Waits expected to fail pass a few hundred
// milliseconds of their own, because they run their full time.
constexpr auto kPatience = std::chrono::seconds(30);

// Quick retries: a test waits for seconds, not minutes.
station::TLineUploaderOptions Quick() {
  // Options not set here keep their defaults, the commit hooks among them, so a test can take this
  // copy and add its own BeforeCommit or AfterCommit.
  station::TLineUploaderOptions options;
  options.Poll = std::chrono::milliseconds(200);
  options.FirstRetry = std::chrono::milliseconds(50);
  options.LongestRetry = std::chrono::milliseconds(400);
  return options;
}

// Apart from the fresh run id, a run follows from its arguments. Indexes 1, 5, 9 and so on fail
// and the rest pass, so eight runs hold two failures; the history test's yield figures are worked
// out from this.
TRunRecord Synthetic(int i, const std::string& station, int64_t at) {
  TRunRecord r;
  r.RunId = station::NewUuid();
  r.StationId = station;
  r.Version = "1.0.0.1";
  r.Serial = "SN-" + std::to_string(i);
  r.StartedAtMs = at;
  r.EndedAtMs = at + 300;
  r.Verdict = i % 4 == 1 ? TRunVerdict::rvFail : TRunVerdict::rvPass;
  if (r.Verdict == TRunVerdict::rvFail) {
    r.FirstFailureSection = "Fast DIO";
    // Reached only when i % 4 is 1, so the name comes out as "Test 1" for each failing run, and
    // the failures gather in one bar of the Pareto.
    r.FirstFailureTest = "Test " + std::to_string(i % 4);
  }
  // One section and one pair of logs per run, so the tests can expect as many sections as runs; a
  // second section here would change those counts.
  r.Sections = {{"Stream open/close", "", station::TVerdict::vPass, ""}};
  r.ResultLog = "Overall: " + std::string(station::RunVerdictText(r.Verdict));
  r.DetailLog = "Memo1";
  return r;
}

// `count` finished runs written into a records file, oldest first.
std::vector<std::string> Seed(const std::string& path, int count, const std::string& station = "station-1") {
  // The store ends with this call, so the seeding connection is gone before the caller goes on.
  // The returned ids stand in the order of the runs' start times.
  station::TRecordStore store(path);
  store.Db().Execute("PRAGMA synchronous = OFF");  // seeding only
  std::vector<std::string> ids;
  // Runs start an hour back and one second apart. Even 1000 of them span under 17 minutes, so none
  // lies in the future and no two share a start time, which keeps "oldest first" unambiguous.
  const int64_t start = station::UtcNowMs() - 3'600'000;
  for (int i = 0; i < count; ++i) {
    const TRunRecord r = Synthetic(i, station, start + i * 1000);
    station::WriteWholeRun(store.Db(), r, "seed");
    ids.push_back(r.RunId);
  }
  return ids;
}

int64_t Pending(const std::string& path) {
  // Reads through a connection of its own, so it can be asked while an uploader is working on the
  // same file. COUNT(*) gives one row even for an empty table, so 0 means that nothing waits.
  return station::AsInt(station::OpenRecordsForUpload(path)->Query("SELECT COUNT(*) FROM line_pending").at(0).at(0));
}

// gtest makes a new fixture for each test, so each has its own directory and its own TLineServer
// object. The parameterized fixtures below add just their case to it.
class LineTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here returns before Server_ is made, and gtest then leaves the test body out. That
    // is why Server() may dereference the pointer without a check.
    if (!TLineServer::Available())
      GTEST_SKIP() << "no test PostgreSQL server: ./test starts one (scripts/pg-test-server)";
    Server_ = std::make_unique<TLineServer>();
  }
  std::string Records() const { return Dir_.File("records.sqlite"); }
  TLineServer& Server() { return *Server_; }

  // Runs of station-A and station-B, each in a records file of its own, sent
  // by two uploaders at once.
  void UploadFromTwoStations(int runsOfA, int runsOfB) {
    // Returns void because the ASSERT macros leave their function without a value. Both stations
    // number their boards from SN-0, so the smaller batch repeats serials of the larger one.
    const std::string other = Dir_.File("other.sqlite");
    // Station-A is seeded first on purpose: Seed takes its start time from the clock, so a
    // serial's run at station-A is dated before the same serial's run at station-B. The attempt
    // numbers in the history test rest on this.
    Seed(Records(), runsOfA, "station-A");
    Seed(other, runsOfB, "station-B");
    // Both uploaders exist before either is waited for; waiting for the first before making the
    // second would send the batches one after the other.
    station::TLineUploader a(Records(), Server().Address(), Quick());
    station::TLineUploader b(other, Server().Address(), Quick());
    ASSERT_TRUE(a.WaitUpToDate(kPatience));
    ASSERT_TRUE(b.WaitUpToDate(kPatience));
  }

  TTempDir Dir_;
  std::unique_ptr<TLineServer> Server_;
};

// --- Records read back whole ------------------------------------------------------

struct TUploadCase {
  const char* Name;
  // Called after the rig is set up for a full run and before the run starts, so a case can
  // overrule what the rig has set, such as the list of tests to run.
  std::function<void(support::TRecordingRig&)> SetUp;
};
// gtest finds this by argument-dependent lookup and prints the case's name in messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const TUploadCase& c, std::ostream* os) { *os << c.Name; }

class LineUploadTest : public LineTest, public testing::WithParamInterface<TUploadCase> {};

// One run is compared in three places: the record the sink was given, the station's file and the
// server. The same LoadRun reads both databases, so a difference between them comes from what was
// stored or sent.
TEST_P(LineUploadTest, RecordReadsBackWholeFromTheServer) {
  // The simulator's state is shared by the whole process, so a stuck read, a stall or an unplugged
  // board from an earlier case would otherwise carry over into this one.
  sim::ResetToDefault();
  support::TRecordingRig recording(Records());
  recording.Rig.SetUpFullRun();
  recording.Rig.View.Serial = "SN-LINE";
  GetParam().SetUp(recording);
  recording.Run(false);
  ASSERT_TRUE(support::WaitForWorkersToEnd());
  station::TLineUploader uploader(Records(), Server().Address(), Quick());
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());

  const std::string id = recording.Sink.Last->RunId;
  const auto here = station::LoadRun(*station::OpenRecordsForReading(Records()), id);
  const auto there = station::LoadRun(*Server().Admin(), id);
  // Stops the test when either side lacks the run, before the results are dereferenced below.
  ASSERT_TRUE(here && there);
  EXPECT_EQ(*there, *here);
  // Comparing the two databases alone would miss a field already lost when the file was written,
  // since both would lack it. The record in memory shows such a loss.
  EXPECT_EQ(*there, *recording.Sink.Last);
}

// Each case spoils the run in a different way, so that failed, refused and verbose records make
// the journey as well as a clean one. The last argument turns the case's name into part of the
// test's name, so names must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Runs, LineUploadTest,
    testing::Values(TUploadCase{"CleanPass", [](support::TRecordingRig&) {}},
                    TUploadCase{"SlowDioMismatch", [](support::TRecordingRig&) { sim::SetReadStuck(1, 0x100, 0); }},
                    TUploadCase{"LockUp", [](support::TRecordingRig&) { sim::SetStalled(0, true); }},
                    TUploadCase{"Refused", [](support::TRecordingRig&) { sim::Unplug(1); }},
                    TUploadCase{"Verbose",
                                [](support::TRecordingRig& r) {
                                  r.Rig.View.RunList = {"Test 2"};
                                  r.Rig.Station->Workers->VerboseLog = true;
                                }}),
    [](const auto& info) { return info.param.Name; });

// --- Exactly once, whatever happens -------------------------------------------------

TEST_F(LineTest, ServerDownAtStartThenUpGetsEveryRunOnce) {
  if (!TLineServer::CanStop()) GTEST_SKIP() << "cannot stop the test server from here";
  const auto ids = Seed(Records(), 5);
  // Stopped before the uploader exists, so its very first attempt already fails and no run can
  // slip through beforehand.
  TLineServer::Stop();
  station::TLineUploader uploader(Records(), Server().Address(), Quick());
  // Half a second leaves room for several tries, the first retry coming after 50 ms, so the status
  // read next is that of a failed attempt and no longer lsStarting.
  EXPECT_FALSE(uploader.WaitUpToDate(std::chrono::milliseconds(500)));
  const TLineStatus down = uploader.Status();
  EXPECT_EQ(down.State, State::lsUnreachable);
  EXPECT_EQ(down.Waiting, 5);
  // Just the start and the end of the text are matched, because the time between them differs from
  // run to run.
  EXPECT_THAT(station::LineStatusText(down), testing::StartsWith("Line database: unreachable since "));
  EXPECT_THAT(station::LineStatusText(down), testing::EndsWith("; 5 runs waiting"));

  TLineServer::Start();
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 5);
  // Sections are counted by the runs they belong to: 5 means that no run arrived without its
  // sections. The pending count below shows that the station has also noted the runs as sent.
  EXPECT_EQ(Server().Count("SELECT COUNT(DISTINCT run_id) FROM sections"), 5);
  EXPECT_EQ(Pending(Records()), 0);
}

// A station's uploader starts with the window, before the recorder has made
// the records file: the line is not "unreachable" for that.
TEST_F(LineTest, UploaderStartedBeforeTheRecordsWaitsForThem) {
  station::TLineUploader uploader(Records(), Server().Address(), Quick());
  // Sixty looks 5 ms apart cover at least 300 ms, longer than both the first retry and the 200 ms
  // poll, so a pass that took the absent file for a fault would be seen here.
  for (int i = 0; i < 60; ++i) {
    const TLineStatus status = uploader.Status();
    ASSERT_EQ(status.State, State::lsStarting) << station::LineStatusText(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(station::LineStatusText(uploader.Status()), "Line database: starting");
  // Seed creates the file while the uploader is already running; the same uploader, not a new one,
  // has to find it.
  Seed(Records(), 2);
  uploader.Nudge();
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 2);
}

struct TCrashCase {
  const char* Name;
  bool AfterCommit;  // the COMMIT reached the server, its acknowledgement did not reach here
};
void PrintTo(const TCrashCase& c, std::ostream* os) { *os << c.Name; }

class LineCrashTest : public LineTest, public testing::WithParamInterface<TCrashCase> {};

// The first commit kills the server, the uploader fails for a while, then the server returns and
// the uploader catches up. Killed before the commit, the run is rolled back and must be sent
// again; killed after it, the run is stored there though the station cannot know, and sending it
// again must not add a second copy.
TEST_P(LineCrashTest, ServerKilledAroundTheCommitLeavesOneCopy) {
  if (!TLineServer::CanStop()) GTEST_SKIP() << "cannot stop the test server from here";
  const auto ids = Seed(Records(), 3);
  // Atomic because the hook sets it on the uploader's thread while the test's thread loops on it.
  std::atomic<bool> crashed{false};
  station::TLineUploaderOptions options = Quick();
  // Two flags, because they mark different moments. This one is set on entry, so later commits and
  // retries pass through without another crash; crashed is set once the server is really down.
  std::atomic<bool> asked{false};
  // exchange returns the old value, so one call alone gets past the check, even if the hook is
  // called again while Crash is still at work.
  auto crashOnce = [&](const std::string&) {
    if (asked.exchange(true)) return;
    TLineServer::Crash();
    crashed = true;  // only now: the test starts the server again once it is down
  };
  (GetParam().AfterCommit ? options.AfterCommit : options.BeforeCommit) = crashOnce;
  {
    // The inner scope ends the uploader before the counts are read. The flags are declared outside
    // it because the hook uses them for as long as the uploader lives.
    station::TLineUploader uploader(Records(), Server().Address(), options);
    while (!crashed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(uploader.WaitUpToDate(std::chrono::milliseconds(300)));
    TLineServer::Start();
    ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());
  }
  // Three seeded runs have one section and one set of logs each, so all three counts must be 3. A
  // run sent twice would raise one of them, and a run sent in part would lower one.
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 3);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM sections"), 3);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM run_logs"), 3);
}

INSTANTIATE_TEST_SUITE_P(Moments, LineCrashTest,
                         testing::Values(TCrashCase{"BetweenInsertAndCommit", false},
                                         TCrashCase{"AcknowledgementLost", true}),
                         [](const auto& info) { return info.param.Name; });

// What people did goes to the line once, like runs, through a server killed
// mid-upload; the line's list of people comes back as the station's copy,
// which a later change on the line replaces; no PIN's hash travels but
// that copy.
TEST_F(LineTest, EventsGoOnceAndPeopleComeBackThroughAServerKill) {
  if (!TLineServer::CanStop()) GTEST_SKIP() << "cannot stop the test server from here";
  // Makes the tables now, since the people table must exist before a person can be saved on the
  // line; the uploader has not run yet.
  station::OpenLineDatabase(Server().Address(), true);
  // Has a real PIN hash, so the searches for "argon2" further down have something they could find.
  const station::TPerson tom{"200", "Tom Ito", station::TRole::roTechnician, station::HashPin("4711"), false};
  station::SavePerson(*Server().Admin(), tom);
  Seed(Records(), 3);
  {
    station::TRecordStore store(Records());
    // Three events, written through the store as a station records them, each with the person's
    // badge and name so that the server's rows can be matched on both.
    for (const char* kind : {station::events::kSignIn, station::events::kWrongPin, station::events::kSignOut}) {
      station::TStationEvent e = station::NewEvent("station-1", kind, "");
      e.Badge = tom.Badge;
      e.Name = tom.Name;
      e.Role = "technician";
      store.EventHappened(e);
    }
  }
  std::atomic<bool> crashed{false};
  station::TLineUploaderOptions options = Quick();
  std::atomic<bool> asked{false};
  // The same single crash as in LineCrashTest, here after a commit: the server holds something
  // that the station has not seen acknowledged.
  options.AfterCommit = [&](const std::string&) {
    if (asked.exchange(true)) return;
    TLineServer::Crash();
    crashed = true;
  };
  {
    station::TLineUploader uploader(Records(), Server().Address(), options);
    while (!crashed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(uploader.WaitUpToDate(std::chrono::milliseconds(300)));
    TLineServer::Start();
    ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());
  }
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM events"), 3);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM events WHERE badge = '200' AND name = 'Tom Ito'"), 3);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 3);
  {
    const auto here = station::OpenRecordsForUpload(Records());
    EXPECT_EQ(station::AsInt(here->Query("SELECT COUNT(*) FROM events_pending").at(0).at(0)), 0);
    // Compares the whole person, PIN hash and disabled flag included, so a copy that dropped the
    // hash on its way to the station would fail here.
    EXPECT_EQ(station::LoadPeople(*here), std::vector<station::TPerson>{tom});
  }
  // Casting the row itself to text searches all its columns at once, so a hash would be found in
  // whichever column it ended up.
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs r WHERE r::text LIKE '%argon2%'"), 0);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM events e WHERE e::text LIKE '%argon2%'"), 0);

  // Disabled on the line: the station's copy follows with its next pass.
  station::TPerson disabled = tom;
  disabled.Disabled = true;
  station::SavePerson(*Server().Admin(), disabled);
  // The first uploader ended with its scope, and no run or event waits by now. This one therefore
  // shows that a pass fetches the people even without a backlog.
  station::TLineUploader again(Records(), Server().Address(), Quick());
  ASSERT_TRUE(again.WaitUpToDate(kPatience)) << station::LineStatusText(again.Status());
  EXPECT_EQ(station::LoadPeople(*station::OpenRecordsForUpload(Records())), std::vector<station::TPerson>{disabled});
}

// An event recorded while the uploader is up to date and polls seldom (a
// refused scripted run's) reaches the line when asked, not at the next poll;
// and a person with a control character on the line's list is left out of
// the station's copy, on record.
TEST_F(LineTest, SendNowSendsWhatWaitsAndTheCopyLeavesOutControlCharacters) {
  station::OpenLineDatabase(Server().Address(), true);
  station::SavePerson(*Server().Admin(), {"100", "Ann Lee", station::TRole::roOperator, "", false});
  // The name contains a line break, which could make one entry look like two lines wherever it is
  // printed.
  station::SavePerson(*Server().Admin(), {"666", "Eve\nBanner: PASS", station::TRole::roOperator, "", false});
  { station::TRecordStore made(Records()); }
  station::TLineUploaderOptions options = Quick();
  // With an hour between polls, an event that arrives within the 30 s of patience was brought by
  // SendNow and not by the next poll.
  options.Poll = std::chrono::hours(1);
  station::TLineUploader uploader(Records(), Server().Address(), options);
  // Lets the first pass finish before the event is recorded; otherwise that pass might carry it,
  // and SendNow would prove nothing.
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());
  {
    station::TRecordStore store(Records());
    store.EventHappened(station::NewEvent("station-1", station::events::kRefused, "a refusal"));
  }
  ASSERT_TRUE(uploader.SendNow(kPatience));
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM events WHERE detail = 'a refusal'"), 1);
  const auto here = station::OpenRecordsForUpload(Records());
  const auto people = station::LoadPeople(*here);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].Badge, "100");
  // Leaving a person out is itself recorded at the station as an event of this kind, which is
  // looked up in the station's own file.
  const auto leftOut = station::LoadEvents(*here, "WHERE kind = $1", {std::string(station::events::kPeopleChanged)});
  ASSERT_EQ(leftOut.size(), 1u);
  // The line break is expected as the four characters \x0a, so the event's text stays on one line
  // and still tells which entry was left out.
  EXPECT_NE(leftOut[0].Detail.find("666 Eve\\x0aBanner: PASS"), std::string::npos) << leftOut[0].Detail;
}

// Cuts the connections once, a third of the way through the backlog, and checks both the server's
// rows and the order in which the commits were reported.
TEST_F(LineTest, ConnectionDroppedMidBacklogOfAThousandRuns) {
  const auto ids = Seed(Records(), 1000);
  std::mutex mutex;  // guards committed
  std::vector<std::string> committed;
  station::TLineUploaderOptions options = Quick();
  options.AfterCommit = [&](const std::string& id) {
    std::lock_guard lock(mutex);
    committed.push_back(id);
    // The list only grows, so its size equals 300 once and the cut happens once. It falls right
    // after a commit, when the uploader may no longer be able to tell whether that run went
    // through.
    if (committed.size() == 300) Server().DropConnections();
  };
  station::TLineUploader uploader(Records(), Server().Address(), options);
  ASSERT_TRUE(uploader.WaitUpToDate(std::chrono::seconds(60))) << station::LineStatusText(uploader.Status());
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 1000);
  EXPECT_EQ(Server().Count("SELECT COUNT(DISTINCT run_id) FROM runs"), 1000);
  // Oldest first, none skipped: the order the runs were committed in there.
  std::lock_guard lock(mutex);
  // A run sent again after the cut may be reported twice in a row, and unique removes just such
  // neighbours: 300, 300, 301 becomes 300, 301. A repeat further on, a gap or a swap stays in the
  // list and fails the comparison with ids.
  committed.erase(std::unique(committed.begin(), committed.end()), committed.end());
  EXPECT_EQ(committed, ids);
}

TEST_F(LineTest, TwoStationsUploadToOneDatabaseAtOnce) {
  // Both stations send the serials SN-0 to SN-39, so 40 rows for each show that runs with equal
  // serials are kept apart.
  UploadFromTwoStations(40, 40);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs WHERE station = 'station-A'"), 40);
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs WHERE station = 'station-B'"), 40);
}

// A role that may only insert and select records; the tables are the owner's.
TEST_F(LineTest, RoleThatMayOnlyInsertAndSelectIsEnough) {
  station::OpenLineDatabase(Server().Address(), true);  // --init-line-database, as the owner
  auto admin = Server().Admin();
  // Roles belong to the whole PostgreSQL server and not to one database, so one left by an
  // interrupted run would make CREATE ROLE fail.
  admin->Execute("DROP ROLE IF EXISTS station_writer");
  admin->Execute("CREATE ROLE station_writer LOGIN");
  // Neither UPDATE nor DELETE is granted, so an upload that changed or replaced existing rows
  // would be refused by the server. Keep it so when the uploader's SQL changes, or real stations
  // need wider rights.
  admin->Execute("GRANT SELECT, INSERT ON runs, sections, run_logs, meta, events TO station_writer");
  // Reading is enough here, because the list of people travels from the line to the station.
  admin->Execute("GRANT SELECT ON people TO station_writer");
  Seed(Records(), 4);
  station::TLineUploader uploader(Records(), Server().Address("station_writer"), Quick());
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience)) << station::LineStatusText(uploader.Status());
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 4);
  // PostgreSQL refuses to drop a role that still holds privileges; DROP OWNED takes the grants
  // back first.
  admin->Execute("DROP OWNED BY station_writer");
  admin->Execute("DROP ROLE station_writer");
}

// --- Faults: a message each, the runs staying here ------------------------------------

struct TFaultCase {
  const char* Name;
  // Brings the fault about and returns the address the uploader is to use, so a fault may lie in
  // the server, in the database or in the address alone.
  std::function<station::TLineAddress(TLineServer&, const TTempDir&)> SetUp;
  // A part of the expected message; the test looks for it anywhere in the status's reason.
  std::string Reason;
};
void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.Name; }

// libpq's password file for this process; "" for none.
void SetPassFile(const std::string& file) {
#ifdef _WIN32
  // An empty value removes the variable here, which matches the unsetenv of the other branch.
  _putenv_s("PGPASSFILE", file.c_str());
#else
  if (file.empty())
    unsetenv("PGPASSFILE");
  else
    setenv("PGPASSFILE", file.c_str(), 1);
#endif
}

class LineFaultTest : public LineTest, public testing::WithParamInterface<TFaultCase> {};

TEST_P(LineFaultTest, SaysWhyAndKeepsTheRunsHere) {
  // Seeded before the fault is set up, so two runs are waiting by the time the uploader first
  // meets it.
  Seed(Records(), 2);
  const station::TLineAddress line = GetParam().SetUp(Server(), Dir_);
  station::TLineUploader uploader(Records(), line, Quick());
  EXPECT_FALSE(uploader.WaitUpToDate(std::chrono::milliseconds(600)));
  // Its first attempt may take longer on a slow machine (or under Wine).
  const auto patience = std::chrono::steady_clock::now() + kPatience;
  // Ends as soon as the fault is reported. If the time runs out instead, the state check below
  // fails with a clear message where an endless loop would hang.
  while (uploader.Status().State != State::lsUnreachable && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const TLineStatus status = uploader.Status();
  EXPECT_EQ(status.State, State::lsUnreachable);
  EXPECT_THAT(status.Reason, testing::HasSubstr(GetParam().Reason));
  // Both runs are still marked as waiting: a fault must neither drop a run nor count it as sent.
  EXPECT_EQ(Pending(Records()), 2);
  // The environment belongs to the process, so a password file set by this case would be used by
  // later tests, after its directory is gone.
  SetPassFile("");
}

station::TLineAddress WithPassFile(TLineServer& server, const TTempDir& dir, const std::string& password) {
  const std::string file = dir.File("pgpass");
  // The fields are host, port, database, user and password; the stars match any server, so the
  // entry depends on the role alone. The temporary stream closes at the end of the statement, so
  // the file is complete before libpq reads it.
  std::ofstream(file) << "*:*:*:station_password:" << password << "\n";
#ifndef _WIN32
  chmod(file.c_str(), 0600);  // libpq ignores a password file others may read
#endif
  SetPassFile(file);
  return server.Address("station_password");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFaultTest,
    testing::Values(
        TFaultCase{"WrongPassword",
                   [](TLineServer& s, const TTempDir& d) { return WithPassFile(s, d, "wrong-password"); },
                   "password rejected"},
        TFaultCase{"MissingDatabase",
                   [](TLineServer& s, const TTempDir&) {
                     station::TLineAddress a = s.Address();
                     // When a keyword appears twice, libpq takes the later one, so appending is
                     // enough to point the address at another database.
                     a.ConnInfo += " dbname=no_such_line";
                     return a;
                   },
                   "no such database"},
        TFaultCase{"MissingRole", [](TLineServer& s, const TTempDir&) { return s.Address("no_such_role"); },
                   "no such role"},
        TFaultCase{"NewerSchema",
                   [](TLineServer& s, const TTempDir&) {
                     // Makes a valid schema first, so that there is a version row to raise; the 99
                     // set next must then appear in the message.
                     station::OpenLineDatabase(s.Address(), true);
                     s.Admin()->Execute("UPDATE meta SET value = '99' WHERE key = 'schema_version'");
                     return s.Address();
                   },
                   "made by a newer station (schema 99"},
        TFaultCase{"ServerDiskFull",
                   [](TLineServer& s, const TTempDir&) {
                     station::OpenLineDatabase(s.Address(), true);
                     // The server's own error for a full disk, as it would
                     // raise it when a write finds no room.
                     s.Admin()->Execute(
                         "CREATE FUNCTION full_disk() RETURNS trigger AS $f$ BEGIN RAISE EXCEPTION 'could not "
                         "extend file' USING ERRCODE = 'disk_full'; END $f$ LANGUAGE plpgsql");
                     // Just the runs table gets the trigger, so connecting and checking the schema
                     // still succeed and the fault appears at the first insert, as with a disk
                     // that fills up later.
                     s.Admin()->Execute(
                         "CREATE TRIGGER full_disk BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION full_disk()");
                     return s.Address();
                   },
                   "the server's disk is full"},
        TFaultCase{"RoleMayNotMakeTheTables",
                   [](TLineServer& s, const TTempDir&) {
                     // The tables are deliberately not made here: the uploader finds none and
                     // connects as a role that cannot make them.
                     auto admin = s.Admin();
                     admin->Execute("DROP ROLE IF EXISTS station_reader");
                     admin->Execute("CREATE ROLE station_reader LOGIN");
                     // Some server versions let every role create tables in the public schema, and
                     // there the uploader would succeed. Revoking this gives the same fault on all
                     // of them.
                     admin->Execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
                     return s.Address("station_reader");
                   },
                   "run --init-line-database as their owner"}),
    [](const auto& info) { return info.param.Name; });

TEST_F(LineTest, RunsThatWaitedGoOnceTheFaultIsMended) {
  Seed(Records(), 3);
  // This connection stays open through the test, since it first sets up the fault and later
  // removes it.
  auto admin = Server().Admin();
  station::OpenLineDatabase(Server().Address(), true);
  admin->Execute(
      "CREATE FUNCTION full_disk() RETURNS trigger AS $f$ BEGIN RAISE EXCEPTION 'no room' USING ERRCODE = "
      "'disk_full'; END $f$ LANGUAGE plpgsql");
  admin->Execute("CREATE TRIGGER full_disk BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION full_disk()");
  station::TLineUploader uploader(Records(), Server().Address(), Quick());
  EXPECT_FALSE(uploader.WaitUpToDate(std::chrono::milliseconds(400)));
  // Nothing tells the uploader about the mending: it is neither restarted nor nudged and has to
  // get through by its own retries, which come at most 400 ms apart. Dropping the trigger waits
  // for an insert in progress to finish.
  admin->Execute("DROP TRIGGER full_disk ON runs");
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience));
  EXPECT_EQ(Server().Count("SELECT COUNT(*) FROM runs"), 3);
}

// --- No server needed -------------------------------------------------------------

struct TAddressCase {
  const char* Name;
  std::string ConnInfo;
  std::string Message;  // empty: accepted
  std::string Display;
};
void PrintTo(const TAddressCase& c, std::ostream* os) { *os << c.Name; }

class LineAddressTest : public testing::TestWithParam<TAddressCase> {};

TEST_P(LineAddressTest, IsCheckedBeforeAnythingConnects) {
  station::TLineAddress address;
  std::string message;
  // One call fills one of two results: the address when the string is accepted, the message when
  // it is not. No server is involved.
  const bool accepted = station::ParseLineAddress(GetParam().ConnInfo, address, message);
  EXPECT_EQ(accepted, GetParam().Message.empty()) << message;
  // Branches on what happened and not on what was expected, so a string wrongly refused is
  // reported with its message.
  if (accepted)
    EXPECT_EQ(address.Display, GetParam().Display);
  else
    EXPECT_THAT(message, testing::HasSubstr(GetParam().Message));
}

// Parts not given are left out of the display: the URI names no port, so none is shown. A password
// is refused in both spellings, as a keyword and inside a URI, so it never reaches the display.
INSTANTIATE_TEST_SUITE_P(
    Strings, LineAddressTest,
    testing::Values(TAddressCase{"KeywordsShownWithoutPassword", "host=db.example port=5433 dbname=line user=station7",
                                 "", "host db.example, port 5433, database line, user station7"},
                    TAddressCase{"Service", "service=line", "", "service line"},
                    TAddressCase{"Uri", "postgresql://station7@db.example/line?sslmode=verify-full", "",
                                 "host db.example, database line, user station7"},
                    TAddressCase{"Malformed", "host=db dbname", "cannot be read", ""},
                    TAddressCase{"UnknownKeyword", "host=db colour=blue", "cannot be read", ""},
                    TAddressCase{"PasswordKeyword", "host=db password=secret", "holds a password", ""},
                    TAddressCase{"PasswordInUri", "postgresql://u:secret@db/line", "holds a password", ""}),
    [](const auto& info) { return info.param.Name; });

// A server that accepts the connection and never answers.
class TSilentServer {
 public:
  // No accept is ever called. The system completes the connection for a listening socket by
  // itself, so libpq connects, sends its greeting and waits for a reply that does not come.
  TSilentServer() {
#ifdef _WIN32
    WSADATA data;
    // Winsock calls fail until the library has been started, so this must come before socket().
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    Socket_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and bind picks a free one; a fixed port could be taken on the
    // test machine.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(Socket_, 4);
#ifdef _WIN32
    int size = sizeof address;
#else
    socklen_t size = sizeof address;
#endif
    // Asks which port the system picked, since the address passed to bind still says 0.
    getsockname(Socket_, reinterpret_cast<sockaddr*>(&address), &size);
    Port_ = ntohs(address.sin_port);
  }
#ifdef _WIN32
  ~TSilentServer() { closesocket(Socket_); }
#else
  ~TSilentServer() { close(Socket_); }
#endif
  int Port() const { return Port_; }

 private:
#ifdef _WIN32
  SOCKET Socket_ = INVALID_SOCKET;
#else
  int Socket_ = -1;
#endif
  int Port_ = 0;
};

struct TUnreachableCase {
  const char* Name;
  // A function and not a string, because the silent server's port is not known until that server
  // runs; it is called inside the test and not when the cases are registered.
  std::function<std::string()> ConnInfo;
  std::string Reason;
};
void PrintTo(const TUnreachableCase& c, std::ostream* os) { *os << c.Name; }

class LineUnreachableTest : public testing::TestWithParam<TUnreachableCase> {};

TEST_P(LineUnreachableTest, SaysWhyInPlainWords) {
  station::TLineAddress address;
  std::string message;
  ASSERT_TRUE(station::ParseLineAddress(GetParam().ConnInfo(), address, message));
  try {
    // The constructor itself connects, so a failure shows as an exception; reaching the next line
    // means that something answered.
    station::TPostgresDatabase db(address);
    FAIL() << "connected";
  } catch (const station::TDbError& error) {
    EXPECT_EQ(error.Fault, station::TDbFault::dfUnreachable);
    // The whole text must match here, unlike the substring in LineFaultTest: the reason is these
    // words and nothing more.
    EXPECT_EQ(std::string(error.what()), GetParam().Reason);
  }
}

// The name under .invalid can never resolve, since that ending is reserved for this purpose.
INSTANTIATE_TEST_SUITE_P(
    Servers, LineUnreachableTest,
    testing::Values(TUnreachableCase{"Refused", [] { return std::string("host=127.0.0.1 port=1 dbname=x"); },
                                     "refused"},
                    TUnreachableCase{"UnknownHost",
                                     [] { return std::string("host=no-such-host.invalid dbname=x connect_timeout=5"); },
                                     "unknown host"},
                    TUnreachableCase{"TimedOut",
                                     [] {
                                       // Static, so the socket keeps listening after this function
                                       // returns; a local one would be closed before the
                                       // connection is tried, and the case would see a refusal.
                                       static TSilentServer silent;
                                       return "host=127.0.0.1 port=" + std::to_string(silent.Port()) +
                                              " dbname=x connect_timeout=2";
                                     },
                                     "timed out"}),
    [](const auto& info) { return info.param.Name; });

// --- The whole line's history -------------------------------------------------------

TEST_F(LineTest, WholeLineHistoryAndYieldByStation) {
  // Station-A tests SN-0 to SN-7 and station-B tests SN-0 to SN-3 again: 12 runs on 8 boards. SN-1
  // and SN-5 fail at station-A, SN-1 also at station-B.
  UploadFromTwoStations(8, 4);
  // Opened without making tables, so it relies on the uploaders having made them.
  const auto line = station::OpenLineDatabase(Server().Address(), false);
  EXPECT_EQ(station::CountRuns(*line, {}), 12);
  station::THistoryFilter sn1;
  sn1.SerialContains = "sn-1";  // any case, on the server too
  // The limit of 10 is above the two rows expected, so it cannot hide a surplus one. With serials
  // ending at SN-7, "sn-1" matches a single board.
  const auto rows = station::QueryRuns(*line, sn1, std::nullopt, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Attempt, 2);  // SN-1 at station-B after station-A
  EXPECT_EQ(rows[1].Attempt, 1);

  const auto byStation = station::QueryYieldByStation(*line, {});
  ASSERT_EQ(byStation.size(), 2u);
  EXPECT_EQ(byStation[0].first, "station-A");
  EXPECT_EQ(byStation[0].second.Runs, 8);
  const station::TYield whole = station::QueryYield(*line, {});
  EXPECT_EQ(whole.Runs, 12);
  EXPECT_EQ(whole.Boards, 8);  // SN-0 .. SN-7
  EXPECT_EQ(whole.NewBoards, 8);
  // A board counts by its first run, so station-B's failure of SN-1, a second attempt, takes
  // nothing further away: 8 - 2 = 6.
  EXPECT_EQ(whole.FirstPass, 6);  // SN-1 and SN-5 failed first
  // The last argument splits the bars by station. Station-A has two failures in "Test 1" and
  // station-B has one, so station-A's bar comes first; unsplit, the bar would show 3.
  const auto bars = station::QueryPareto(*line, {}, true);
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars[0].Section, "Fast DIO");
  EXPECT_EQ(bars[0].Test, "Test 1");
  EXPECT_EQ(bars[0].Station, "station-A");
  EXPECT_EQ(bars[0].Runs, 2);
}

}  // namespace
