// Plans published from the line, on the throwaway PostgreSQL server, as the
// station takes them: an engineer publishes (PIN and all), an operator is
// refused; a station on line:NAME starts on the newest version and keeps a
// copy, which serves while the line is away; a version published during a
// run is taken only after it, and the run says which version it ran; a
// version this station cannot read is refused and the plan stays.
#include <QPushButton>
#include <QtTest>

#include "LineServer.h"
#include "SimBench.h"
#include "TempDir.h"
#include "VirtualClock.h"
#include "app/CommandLine.h"
#include "app/LinePlanCommands.h"
#include "records/Events.h"
#include "records/LinePlans.h"
#include "records/LineUploader.h"
#include "records/People.h"
#include "records/Recorder.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "records/Schema.h"
#include "window/MainForm.h"
#include "access/SignIn.h"
#include "window/SignInPanel.h"

using station::TMainForm;
using station::TRole;

namespace {

// PeopleOnTheLine stores the hash of this PIN and the tests hand over the PIN itself, so both
// sides follow from this one constant.
const char* const kEngineerPin = "eng-9999-pin";
const QString kPlan = QString(STATION_SOURCE_DIR) + "/plans/full-test.json";

QString ConnectionOf(const station::TLineAddress& line) { return QString::fromStdString(line.ConnInfo); }

// The line's people: Ann (operator, badge 100) and Eve (engineer, 300).
void PeopleOnTheLine(station::TDatabase& line) {
  static const std::string engineerHash = station::HashPin(kEngineerPin);  // slow on purpose: once
  station::EnsureSchema(line);
  // The operator's PIN hash is empty: badge 100 signs in on the scan alone, while badge 300 is
  // asked for a PIN first.
  station::SavePerson(line, {"100", "Ann Lee", TRole::roOperator, "", false});
  station::SavePerson(line, {"300", "Eve Roy", TRole::roEngineer, engineerHash, false});
}

}  // namespace

// Each test makes its own server, records folder and stations, so versions and counts start from
// nothing. The one clock is a member because the windows hold on to it and must not outlive it.
class LinePlanWindowTest : public QObject {
  Q_OBJECT

  support::TVirtualClock Clock_;

  // A station of the test's own: its records, its uploader to the line and
  // its window, set up from `arguments` as the station's command line.
  struct TStation {
    // The order matters: parsing fills Options.Line, which the uploader is built from, and the
    // window is given plain pointers to the recorder and the uploader, so both must exist before
    // it. The parse's outcome is kept in Mode for the test to compare; nothing is checked here.
    TStation(support::TVirtualClock& clock, const std::string& records, const QStringList& arguments) {
      QString said;
      Mode = station::ParseCommandLine(QStringList{"station", "--records", QString::fromStdString(records)} + arguments,
                                       Options, said);
      Said = said;
      Recorder = std::make_unique<station::TRecorder>(records);
      station::TLineUploaderOptions quick;
      // Polling every 100 ms keeps whatever waits on the uploader well within the tests' 10 s
      // limits.
      quick.Poll = std::chrono::milliseconds(100);
      Uploader = std::make_unique<station::TLineUploader>(records, Options.Line, quick);
      Form = std::make_unique<TMainForm>(clock, Recorder.get(), Uploader.get());
      Form->Station().Identity.StationId = "bench-1";
    }
    // The window goes first, since it holds plain pointers to the other two, then the uploader.
    // The recorder goes last, with the members.
    ~TStation() {
      Form.reset();
      Uploader.reset();
    }
    station::TAppOptions Options;
    station::TCommandLine Mode{};
    QString Said;
    std::unique_ptr<station::TRecorder> Recorder;
    std::unique_ptr<station::TLineUploader> Uploader;
    std::unique_ptr<TMainForm> Form;
  };

 private slots:
  // Qt Test calls this before each test and each data row, so a changed bench does not carry over
  // to the next.
  void init() { sim::ResetToDefault(); }

  // The last column serves for two counts: a row that publishes leaves one plan and one event, and
  // a refused row leaves neither.
  void publishingIsAnEngineersWithTheirPin_data() {
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("versions");
    QTest::newRow("an operator") << "100"
                                 << "" << 2 << 0;
    QTest::newRow("an engineer, no PIN") << "300"
                                         << "" << 2 << 0;
    QTest::newRow("an engineer, a wrong PIN") << "300"
                                              << "0000" << 2 << 0;
    QTest::newRow("an engineer and their PIN") << "300" << kEngineerPin << 0 << 1;
  }

  // Drives --publish-plan as the program would: the command line is parsed, the PIN comes from the
  // environment, and the exit code is then held against what the database really has.
  void publishingIsAnEngineersWithTheirPin() {
    if (!support::TLineServer::Available()) QSKIP("no test PostgreSQL server (./test starts one)");
    QFETCH(QString, badge);
    QFETCH(QString, pin);
    QFETCH(int, exitCode);
    QFETCH(int, versions);
    support::TLineServer server;
    PeopleOnTheLine(*server.Admin());
    support::TTempDir dir;
    TStation bench(Clock_, dir.File("records.sqlite"),
                   {"--line-database", ConnectionOf(server.Address()), "--publish-plan", kPlan, "--badge", badge});
    QCOMPARE(bench.Mode, station::TCommandLine::clPublishPlan);
    // The PIN travels in the environment, not among the arguments. It is removed again before the
    // first comparison, because a failing QCOMPARE returns at once and would leave it set for the
    // next row.
    qputenv("STATION_PIN", pin.toUtf8());
    const int code = station::PublishPlanFrom(*bench.Form, bench.Options);
    qunsetenv("STATION_PIN");
    QCOMPARE(code, exitCode);
    QCOMPARE(server.Count("SELECT COUNT(*) FROM plans WHERE name = 'full-test'"), int64_t{versions});
    // The event must carry the badge, the name and the role, so that a publication can be traced
    // to the person who signed in.
    QCOMPARE(server.Count("SELECT COUNT(*) FROM events WHERE kind = 'plan published' AND badge = '300' AND name = "
                          "'Eve Roy' AND role = 'engineer'"),
             int64_t{versions});
  }

  // "Save plan..." offers to publish: the engineer signed in publishes off
  // the window's thread; an operator is refused before anything starts.
  void publishingFromTheWindow() {
    if (!support::TLineServer::Available()) QSKIP("no test PostgreSQL server (./test starts one)");
    support::TLineServer server;
    PeopleOnTheLine(*server.Admin());
    support::TTempDir dir;
    TStation bench(Clock_, dir.File("records.sqlite"), {"--line-database", ConnectionOf(server.Address())});
    auto& signIn = *bench.Form->SignIn();
    QCOMPARE(signIn.ScanBadge("100").Step, station::TSignIn::TStep::sSignedIn);
    QString error;
    // The refusal comes back at once as false and a text; no publication has been started that
    // would need waiting for.
    QVERIFY(!bench.Form->PublishPlanFile(kPlan, error));
    QCOMPARE(error, QString("Refused: Save or open a plan needs an engineer (Ann Lee is an operator)."));

    // A second badge may be scanned while somebody is signed in. The engineer counts as signed in
    // only after the PIN, hence the two steps.
    QCOMPARE(signIn.ScanBadge("300").Step, station::TSignIn::TStep::sPinNeeded);
    QCOMPARE(signIn.EnterPin(kEngineerPin).Step, station::TSignIn::TStep::sSignedIn);
    // True says only that the publication has started. How it ended shows later in
    // LastPublication, which is empty until then, so the test waits for it.
    QVERIFY2(bench.Form->PublishPlanFile(kPlan, error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Form->LastPublication().empty(), 10000);
    QVERIFY2(bench.Form->LastPublication().starts_with("Published full-test version 1 (SHA-256 "),
             bench.Form->LastPublication().c_str());
    QCOMPARE(server.Count("SELECT COUNT(*) FROM plans WHERE name = 'full-test' AND published_by = 'Eve Roy (badge "
                          "300)'"),
             int64_t{1});
  }

  // Three stations in turn: the first takes versions 1 and 2 and refuses a broken 3, the second
  // starts from the first one's records with the line away, and the third has neither line nor
  // copy.
  void aStationOnTheLinesPlanTakesEachVersionBetweenRuns() {
    if (!support::TLineServer::Available()) QSKIP("no test PostgreSQL server (./test starts one)");
    support::TLineServer server;
    station::OpenLineDatabase(server.Address(), true);
    auto line = station::OpenLineDatabase(server.Address(), false);
    QFile file(kPlan);
    QVERIFY(file.open(QIODevice::ReadOnly));
    station::TLinePlan published;
    published.Name = "full-test";
    published.Body = file.readAll().toStdString();
    // The digest is taken over the exact bytes of the body, so the body has to be set first. The
    // version is left alone: PublishPlan hands the number out and returns it, 1 here and 2 further
    // down.
    published.Digest = station::RunPlanDigest(published.Body);
    published.PublishedBy = "Eve Roy (badge 300)";
    QCOMPARE(station::PublishPlan(*line, published, station::NewEvent("bench-9", station::events::kPlanPublished, "")),
             1);

    support::TTempDir dir;
    // The path is kept outside the blocks because the second station opens the same file, and the
    // copy of the plan lives in it.
    const std::string records = dir.File("records.sqlite");
    {
      TStation bench(Clock_, records, {"--line-database", ConnectionOf(server.Address()), "--plan", "line:full-test"});
      QCOMPARE(bench.Options.LinePlan, QString("full-test"));
      QCOMPARE(station::TakeLinePlanAtStart(*bench.Form, bench.Options, bench.Recorder.get(), bench.Uploader.get()), 0);
      QCOMPARE(bench.Form->Plan()->LineVersion, 1);

      // Version 2 is published while a run goes on: the run ends on version
      // 1, and version 2 comes after it.
      QTRY_VERIFY_WITH_TIMEOUT(bench.Form->Station().Detection.LastDetectState <= 3, 10000);
      // Marks the station as running without starting any test, which holds the run open for as
      // long as the test needs.
      bench.Form->SetRunning(true);
      // The same body published again still gets a number of its own, 2.
      QCOMPARE(
          station::PublishPlan(*line, published, station::NewEvent("bench-9", station::events::kPlanPublished, "")), 2);
      QTRY_VERIFY_WITH_TIMEOUT(bench.Form->WaitingLinePlan().has_value(), 10000);
      QCOMPARE(bench.Form->WaitingLinePlan()->LineVersion, 2);
      QCOMPARE(bench.Form->Plan()->LineVersion, 1);
      // The end of the run does not switch plans by itself: version 1 is still in force here. The
      // click below runs on version 1, and version 2 is in place once that run is over.
      bench.Form->SetRunning(false);
      QCOMPARE(bench.Form->Plan()->LineVersion, 1);
      bench.Form->findChild<QPushButton*>("TestNewButton")->click();
      QCOMPARE(bench.Form->Plan()->LineVersion, 2);
      // The recorder may still be writing when the run ends; the file is read through a second
      // connection, so its work must be done first.
      QVERIFY(bench.Recorder->WaitIdle(std::chrono::seconds(10)));
      const std::string ran = bench.Form->Station().Record.Record().RunId;
      const auto run = station::LoadRun(*station::OpenRecordsForReading(records), ran, false);
      QVERIFY(run);
      QCOMPARE(run->PlanName, std::string("full-test"));
      // The run is recorded with version 1, although the station has moved on to version 2 by now.
      QCOMPARE(run->PlanVersion, 1);

      // A version this station cannot read is refused; the plan stays.
      station::TLinePlan unreadable = published;
      // The closing brace is missing, so the body does not parse. The version is set by hand
      // because this plan is offered straight to the window and never published.
      unreadable.Body = "{\"name\": \"full-test\"";
      unreadable.Version = 3;
      bench.Form->OfferLinePlan(unreadable);
      QCOMPARE(bench.Form->Plan()->LineVersion, 2);
      QVERIFY2(bench.Form->LinePlanRefusal().starts_with(
                   "The line's plan full-test version 3 cannot be run by this station: it is not JSON"),
               bench.Form->LinePlanRefusal().c_str());
    }

    // The line away: the copy serves; with no copy, nothing runs.
    const QString nowhere = "host=127.0.0.1 port=1 dbname=line connect_timeout=2";
    {
      // Nothing is expected to answer at port 1, and connect_timeout bounds the wait to about 2
      // seconds. The copy in the records must then give version 2, the last one taken.
      TStation away(Clock_, records, {"--line-database", nowhere, "--plan", "line:full-test"});
      QCOMPARE(station::TakeLinePlanAtStart(*away.Form, away.Options, away.Recorder.get(), away.Uploader.get()), 0);
      QCOMPARE(away.Form->Plan()->LineVersion, 2);
    }
    {
      // A new records file holds no copy, so the start gives 2 instead of 0 and the window is left
      // without a plan.
      TStation fresh(Clock_, dir.File("fresh.sqlite"), {"--line-database", nowhere, "--plan", "line:full-test"});
      QCOMPARE(station::TakeLinePlanAtStart(*fresh.Form, fresh.Options, fresh.Recorder.get(), fresh.Uploader.get()), 2);
      QVERIFY(!fresh.Form->Plan());
    }
    // Both events come from the first station's records: version 1 or 2 being taken, and the
    // broken version 3 being refused.
    const auto events = station::LoadEvents(*station::OpenRecordsForReading(records));
    QStringList kinds;
    for (const auto& event : events) kinds << QString::fromStdString(event.Kind);
    QVERIFY2(kinds.contains("plan taken from the line") && kinds.contains("plan refused"),
             qPrintable(kinds.join(", ")));
  }
};

// QTEST_MAIN supplies main and the application object. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LinePlanWindowTest)
#include "tst_line_plan_window.moc"
