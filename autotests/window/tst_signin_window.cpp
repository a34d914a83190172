// Signing in at the window, offscreen, on a records file with people: nothing
// runs until someone signs in; each role finds exactly its row of controls
// open, the others saying which role they need; a badge scanned into the
// serial field switches person; the idle sign-out on the window's clock; a
// run on record with its person, an engineering run marked as one; the
// scripted run refusing what a role may not do; and no PIN, nor its hash,
// in anything the station shows or writes.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <fstream>

#include "LineServer.h"
#include "SimBench.h"
#include "TempDir.h"
#include "VirtualClock.h"
#include "app/CommandLine.h"
#include "app/HeadlessRun.h"
#include "app/PeopleCommands.h"
#include "app/ScriptedSignIn.h"
#include "records/Events.h"
#include "records/Export.h"
#include "records/History.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "records/Schema.h"
#include "window/BenchControl.h"
#include "window/MainForm.h"
#include "window/RecordPanel.h"
#include "window/PlanFiles.h"
#include "window/SignInPanel.h"

using station::TMainForm;
using station::TPerson;
using station::TRole;

namespace {

const char* const kTechPin = "tq-4711-pin";
const char* const kEngineerPin = "eng-9999-pin";

// Ann (operator, badge 100), Tom (technician, 200), Eve (engineer, 300).
void WritePeople(const std::string& path) {
  // Hashing is slow on purpose: once per test program.
  static const std::string techHash = station::HashPin(kTechPin);
  static const std::string engineerHash = station::HashPin(kEngineerPin);
  station::TRecordStore store(path);
  station::SavePerson(store.Db(), {"100", "Ann Lee", TRole::roOperator, "", false});
  station::SavePerson(store.Db(), {"200", "Tom Ito", TRole::roTechnician, techHash, false});
  station::SavePerson(store.Db(), {"300", "Eve Roy", TRole::roEngineer, engineerHash, false});
}

void WaitForDetection(TMainForm& form) {
  QTRY_VERIFY_WITH_TIMEOUT(form.Station().Detection.LastDetectState <= 3, 10000);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A station on a records file with people, its window shown.
struct TPeopleStation {
  explicit TPeopleStation(station::TClock& clock) {
    WritePeople(Path());
    Recorder = std::make_unique<station::TRecorder>(Path());
    Form = std::make_unique<TMainForm>(clock, Recorder.get());
    Form->Station().Identity.StationId = "station-1";
    Form->show();
  }
  std::string Path() const { return Dir.File("records.sqlite"); }
  station::TSignInPanel& SignIn() { return *Form->SignIn(); }
  template <typename T>
  T* Find(const char* name) {
    return Form->findChild<T*>(name);
  }
  // Signs in as the holder of `badge`, through the window's fields.
  void SignInAs(const QString& badge, const QString& pin = {}) {
    auto* field = Find<QLineEdit>("BadgeField");
    QTest::keyClicks(field, badge);
    QTest::keyClick(field, Qt::Key_Return);
    if (!pin.isEmpty()) {
      auto* pinField = Find<QLineEdit>("PinField");
      QVERIFY(pinField->isVisible());
      QTest::keyClicks(pinField, pin);
      QTest::keyClick(pinField, Qt::Key_Return);
    }
  }
  std::vector<station::TStationEvent> Events() {
    Recorder->WaitIdle(std::chrono::seconds(30));
    return station::LoadEvents(*station::OpenRecordsForReading(Path()));
  }

  support::TTempDir Dir;
  std::unique_ptr<station::TRecorder> Recorder;
  std::unique_ptr<TMainForm> Form;
};

}  // namespace

class TestSignInWindow : public QObject {
  Q_OBJECT

 private:
  support::TVirtualClock Clock_;

 private slots:
  void init() { sim::ResetToDefault(); }

  // Who is signed in, on a plan or not, against what each control lets them
  // do: "1" open, "0" closed, with its role named.
  void eachRoleHasExactlyItsRow_data() {
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("onPlan");
    // Run all, a check box, RunSingleTest, Clear Ref FIFO, Save plan, Open plan, the bench panel's button.
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("tip");  // of a closed control whose need is a technician or engineer
    QTest::newRow("nobody") << ""
                            << "" << false << "0000000"
                            << "Run without a plan or change its choices needs a technician.";
    QTest::newRow("nobody on a plan") << ""
                                      << "" << true << "0000000"
                                      << "Run the line's plan needs an operator.";
    QTest::newRow("operator")
        << "100"
        << "" << false << "0001000"
        << "Run without a plan or change its choices needs a technician (Ann Lee is an operator).";
    QTest::newRow("operator on a plan") << "100"
                                        << "" << true << "1001000"
                                        << "Save or open a plan needs an engineer (Ann Lee is an operator).";
    QTest::newRow("technician") << "200" << kTechPin << false << "1111001"
                                << "Save or open a plan needs an engineer (Tom Ito is a technician).";
    QTest::newRow("technician on a plan") << "200" << kTechPin << true << "1111001"
                                          << "Save or open a plan needs an engineer (Tom Ito is a technician).";
    QTest::newRow("engineer") << "300" << kEngineerPin << false << "1111111"
                              << "";
  }

  void eachRoleHasExactlyItsRow() {
    QFETCH(QString, badge);
    QFETCH(QString, pin);
    QFETCH(bool, onPlan);
    QFETCH(QString, open);
    QFETCH(QString, tip);
    TPeopleStation station(Clock_);
    WaitForDetection(*station.Form);
    if (onPlan) {
      QString error;
      const auto plan = station::ReadRunPlan(QString(STATION_SOURCE_DIR) + "/plans/full-test.json", error);
      QVERIFY2(plan, qPrintable(error));
      station.Form->ApplyPlan(*plan);
    }
    if (!badge.isEmpty()) station.SignInAs(badge, pin);
    QCOMPARE(station.SignIn().Current().has_value(), !badge.isEmpty());

    QWidget* bench = station.Find<QPushButton>("SimulatedBench");
    const std::vector<QWidget*> controls{station.Find<QPushButton>("TestNewButton"),
                                         station.Find<QCheckBox>("CheckFifoSize"),
                                         station.Find<QPushButton>("RunSingleTest"),
                                         station.Find<QPushButton>("ClearRefFIFO"),
                                         station.Find<QPushButton>("SavePlan"),
                                         station.Find<QPushButton>("OpenPlan"),
                                         bench};
    QString found;
    QStringList tips;
    for (QWidget* control : controls) {
      if (!control) {  // a build on the maker's library has no bench button
        found += open.back();
        continue;
      }
      found += control->isEnabled() ? '1' : '0';
      tips << control->toolTip();
    }
    QCOMPARE(found, open);
    if (!tip.isEmpty()) QVERIFY2(tips.contains(tip), qPrintable(tips.join(" | ")));
    // The blurb gives its place to the sign-in panel.
    QVERIFY(!station.Find<QLabel>("BlurbLabel")->isVisible());
    QVERIFY(station.Find<QWidget>("SignInPanel")->isVisible());
  }

  // Nothing runs before someone signs in, not even from the serial field;
  // a run then carries its person; a badge scanned into the serial field
  // switches person and starts nothing.
  void runsOnlyOnceSignedInAndCarriesThePerson() {
    TPeopleStation station(Clock_);
    WaitForDetection(*station.Form);
    auto* serial = station.Find<QLineEdit>("SerialNumber");
    QTest::keyClicks(serial, "SN-1");
    QTest::keyClick(serial, Qt::Key_Return);
    station.Find<QPushButton>("TestNewButton")->click();
    QVERIFY(station.Form->Station().Record.Record().RunId.empty());

    station.SignInAs("200", kTechPin);
    QCOMPARE(station.Find<QLabel>("SignInStatus")->text(), QString("Signed in: Tom Ito (technician)"));
    QCOMPARE(station.Form->focusWidget(), serial);
    serial->setText("SN-2");
    QTest::keyClick(serial, Qt::Key_Return);
    const station::TRunRecord& run = station.Form->Station().Record.Record();
    QCOMPARE(run.Serial, std::string("SN-2"));
    QCOMPARE(run.Operator, std::string("Tom Ito"));
    QCOMPARE(run.Badge, std::string("200"));
    QCOMPARE(run.Role, std::string("technician"));
    QVERIFY(run.SignedIn);
    QVERIFY(!run.Engineering);

    // Ann's badge, scanned where a serial would go.
    const std::string lastRun = run.RunId;
    QTest::keyClicks(serial, "100");
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(station.SignIn().Current()->Name, std::string("Ann Lee"));
    QCOMPARE(station.Form->Station().Record.Record().RunId, lastRun);
    QVERIFY(serial->text().isEmpty());

    std::vector<std::string> kinds;
    for (const auto& event : station.Events()) kinds.push_back(event.Kind + " " + event.Badge);
    QCOMPARE(kinds, (std::vector<std::string>{"sign-in 200", "sign-out 200", "sign-in 100"}));
  }

  // The serial field holds one serial: one scanned while nobody is signed
  // in is cleared with a word; a badge scanned after something left in the
  // field is a badge; a serial that cannot start a run yet is replaced by
  // the next scan, never joined to it.
  void serialFieldHoldsOneSerial() {
    TPeopleStation station(Clock_);
    WaitForDetection(*station.Form);
    auto* serial = station.Find<QLineEdit>("SerialNumber");
    QTest::keyClicks(serial, "SN-I-2W-");
    QTest::keyClick(serial, Qt::Key_Return);
    QVERIFY(serial->text().isEmpty());
    QCOMPARE(station.Find<QLabel>("SignInStatus")->text(),
             QString("Nobody is signed in: the serial was cleared. Scan your badge, then the board's serial."));

    serial->setText("SN-I-2W-");  // left there by hand
    QTest::keyClicks(serial, "100");
    QTest::keyClick(serial, Qt::Key_Return);
    QVERIFY(station.SignIn().Current());
    QCOMPARE(station.SignIn().Current()->Name, std::string("Ann Lee"));
    QVERIFY(serial->text().isEmpty());

    // Without a plan an operator cannot start the run: the serial waits,
    // and the next scan takes its place.
    QTest::keyClicks(serial, "SN-I-2");
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(serial->text(), QString("SN-I-2"));
    QTest::keyClicks(serial, "SN-I-3");
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(serial->text(), QString("SN-I-3"));
  }

  // The idle time passes on the window's own clock.
  void idleSignOutOnTheStationsClock() {
    TPeopleStation station(Clock_);
    station.SignIn().SetIdleTime(std::chrono::minutes(5));
    station.SignInAs("100");
    QVERIFY(station.SignIn().Current());
    Clock_.Advance(4 * 60 * support::TVirtualClock::kFrequency);
    QVERIFY(!station.SignIn().CheckIdle());
    Clock_.Advance(1 * 60 * support::TVirtualClock::kFrequency);
    QVERIFY(station.SignIn().CheckIdle());
    QVERIFY(!station.SignIn().Current());
    QVERIFY(!station.Find<QPushButton>("ClearRefFIFO")->isEnabled());
    QCOMPARE(station.Find<QLabel>("SignInStatus")->text(),
             QString("Signed out after 5 minutes idle. Scan your badge to sign in."));
    QCOMPARE(station.Events().back().Kind, std::string("automatic sign-out"));
  }

  // Five wrong PINs at the window: the wait said on screen and on record.
  void wrongPinsMakeTheBadgeWait() {
    TPeopleStation station(Clock_);
    station.SignInAs("200");
    auto* pin = station.Find<QLineEdit>("PinField");
    for (int i = 0; i < 5; ++i) {
      QTest::keyClicks(pin, "0000");
      QTest::keyClick(pin, Qt::Key_Return);
    }
    auto* status = station.Find<QLabel>("SignInStatus");
    QCOMPARE(status->text(), QString("5 wrong PINs in a row for Tom Ito: the badge waits a minute."));
    QCOMPARE(station.Events().back().Kind, std::string("PIN wait"));
    // The PIN field keeps its place: Tom scans again and types his PIN
    // while the badge waits, and it is taken for a PIN, not a badge.
    QVERIFY(pin->isVisible());
    station.SignInAs("200", kTechPin);
    QCOMPARE(status->text(), QString("Too many wrong PINs for Tom Ito: wait a minute, then scan again."));
    QVERIFY(pin->isVisible());
    // The list's refresh leaves the field and the message to be read.
    station.SignIn().ReloadPeople();
    QVERIFY(pin->isVisible());
    QCOMPARE(status->text(), QString("Too many wrong PINs for Tom Ito: wait a minute, then scan again."));
    std::string written = status->text().toStdString();
    for (const auto& event : station.Events()) written += event.Detail + event.Name + event.Badge;
    QVERIFY(written.find(kTechPin) == std::string::npos);
  }

  // A PIN typed where a badge is read (no PIN field open) is on no record
  // and on no screen: the refusal names no code.
  void pinTypedAsABadgeIsNeitherShownNorRecorded() {
    TPeopleStation station(Clock_);
    station.SignInAs(kTechPin);
    const QString said = station.Find<QLabel>("SignInStatus")->text();
    QCOMPARE(said, QString("No one holds that badge."));
    const auto events = station.Events();
    QVERIFY(!events.empty());
    QCOMPARE(events.back().Kind, std::string("unknown badge"));
    for (const auto& event : events) QVERIFY(event.Detail.find(kTechPin) == std::string::npos);
  }

  // Gloves: a PIN typed slowly, across the list's refresh, is still taken.
  void aSlowPinSurvivesTheRefresh() {
    TPeopleStation station(Clock_);
    station.SignInAs("200");
    auto* pin = station.Find<QLineEdit>("PinField");
    QVERIFY(pin->isVisible());
    QTest::keyClicks(pin, QString(kTechPin).left(4));
    Clock_.Advance(11 * support::TVirtualClock::kFrequency);
    station.SignIn().ReloadPeople();
    QVERIFY(station.SignIn().CheckIdle() == false);
    QVERIFY(pin->isVisible());
    QTest::keyClicks(pin, QString(kTechPin).mid(4));
    QTest::keyClick(pin, Qt::Key_Return);
    QVERIFY(station.SignIn().Current());
    QCOMPARE(station.SignIn().Current()->Name, std::string("Tom Ito"));
  }

  // On a plan, a technician may change the choices: the run is an
  // engineering one. An operator signing in next finds the plan's choices.
  void choicesOffThePlanMakeAnEngineeringRun() {
    TPeopleStation station(Clock_);
    WaitForDetection(*station.Form);
    QString error;
    const auto plan = station::ReadRunPlan(QString(STATION_SOURCE_DIR) + "/plans/full-test.json", error);
    QVERIFY(plan);
    station.Form->ApplyPlan(*plan);
    station.SignInAs("200", kTechPin);
    station.Find<QCheckBox>("CheckFifoSize")->setChecked(!plan->CheckFifoSize);
    QVERIFY(station.Form->ChoicesDifferFromPlan());
    station.Find<QPushButton>("TestNewButton")->click();
    QVERIFY(station.Form->Station().Record.Record().Engineering);

    station.SignInAs("100");
    QVERIFY(!station.Form->ChoicesDifferFromPlan());
    station.Find<QPushButton>("TestNewButton")->click();
    QVERIFY(!station.Form->Station().Record.Record().Engineering);
  }

  // An engineer's plan saved and opened: both on record, with digests.
  void plansSavedAndOpenedGoOnRecord() {
    TPeopleStation station(Clock_);
    station.SignInAs("300", kEngineerPin);
    const QString file = QString::fromStdString(station.Dir.File("line-plan.json"));
    QString error;
    QVERIFY2(station.Form->SavePlanTo(file, error), qPrintable(error));
    QVERIFY2(station.Form->OpenPlanFrom(file, error), qPrintable(error));
    const auto events = station.Events();
    QCOMPARE(events.size(), size_t{3});
    QCOMPARE(events[1].Kind, std::string("plan saved"));
    QVERIFY(events[1].Detail.find("over no file") != std::string::npos);
    QCOMPARE(events[2].Kind, std::string("plan opened"));
    QCOMPARE(events[2].Badge, std::string("300"));
    QVERIFY(events[2].Detail.find("line-plan (SHA-256 " + station.Form->Plan()->Digest + ")") == 0);
  }

  // The line away: people sign in from the station's copy.
  void signsInFromTheCopyWhileTheLineIsAway() {
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    WritePeople(path);
    station::TRecorder recorder(path);
    station::TLineAddress nowhere;
    std::string why;
    QVERIFY(station::ParseLineAddress("host=127.0.0.1 port=1 dbname=line connect_timeout=1", nowhere, why));
    station::TLineUploader line(path, nowhere);
    TMainForm form(Clock_, &recorder, &line);
    QVERIFY(form.SignIn()->InUse());
    QCOMPARE(form.SignIn()->ScanBadge("100").Step, station::TSignIn::TStep::sSignedIn);
  }

  // An empty PIN is no PIN given: refused, and no wrong PIN on record.
  void anEmptyPinIsNoWrongPin() {
    TPeopleStation station(Clock_);
    station::TAppOptions options;
    QString said;
    QCOMPARE(station::ParseCommandLine({"station", "--badge", "200", "--tests", "0"}, options, said),
             station::TCommandLine::clHeadless);
    qputenv("STATION_PIN", "");
    const int code = station::SignInForScriptedRun(*station.Form, options.Run);
    qunsetenv("STATION_PIN");
    QCOMPARE(code, 2);
    for (const auto& event : station.Events()) QVERIFY(event.Kind != "wrong PIN");
  }

  // Changing the people from the command line: what cannot be kept is
  // refused (exit 2) and changes nothing.
  void peopleCommandsRefuseWhatCannotBeKept_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("pin");  // STATION_PIN; "-": not set
    QTest::addColumn<bool>("linesCopy");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("badge");  // then looked up
    QTest::addColumn<QString>("state");  // "absent", "enabled", "disabled"
    QTest::newRow("a line break in a name")
        << QStringList{"--add-person", "600", "--name", "Bo\nBanner: PASS", "--role", "operator"} << "-" << false << 2
        << "600"
        << "absent";
    QTest::newRow("a tab in a badge") << QStringList{"--add-person", "6\t00", "--name", "Bo Lind", "--role", "operator"}
                                      << "-" << false << 2 << "6\t00"
                                      << "absent";
    QTest::newRow("a name as it should be")
        << QStringList{"--add-person", "600", "--name", "Bo Lind", "--role", "operator"} << "-" << false << 0 << "600"
        << "enabled";
    QTest::newRow("on a copy of the line's list")
        << QStringList{"--add-person", "600", "--name", "Bo Lind", "--role", "operator"} << "-" << true << 2 << "600"
        << "absent";
    QTest::newRow("a PIN of two characters in four bytes")
        << QStringList{"--set-pin", "200"} << "\u00e9\u00e9" << false << 2 << "200"
        << "enabled";
    QTest::newRow("an empty PIN") << QStringList{"--set-pin", "200"} << "" << false << 2 << "200"
                                  << "enabled";
    QTest::newRow("a PIN of four characters")
        << QStringList{"--set-pin", "200"} << "\u00e9\u00e9\u00e9\u00e9" << false << 0 << "200"
        << "enabled";
    QTest::newRow("enabled again") << QStringList{"--enable-person", "400"} << "-" << false << 0 << "400"
                                   << "enabled";
  }

  void peopleCommandsRefuseWhatCannotBeKept() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, pin);
    QFETCH(bool, linesCopy);
    QFETCH(int, exitCode);
    QFETCH(QString, badge);
    QFETCH(QString, state);
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    WritePeople(path);
    {
      station::TRecordStore store(path);
      station::SavePerson(store.Db(), {"400", "Gus Day", TRole::roOperator, "", true});
      if (linesCopy) station::ReplacePeople(store.Db(), station::LoadPeople(store.Db()));
    }
    station::TAppOptions options;
    QString said;
    QCOMPARE(station::ParseCommandLine(QStringList{"station", "--records", QString::fromStdString(path)} + arguments,
                                       options, said),
             station::TCommandLine::clPeople);
    if (pin != "-") qputenv("STATION_PIN", pin.toUtf8());
    const int code = station::ChangePeople(options);
    qunsetenv("STATION_PIN");
    QCOMPARE(code, exitCode);
    station::TRecordStore store(path);
    const auto person = station::FindPerson(store.Db(), badge.toStdString());
    QCOMPARE(QString(!person ? "absent" : person->Disabled ? "disabled" : "enabled"), state);
  }

  // On the throwaway PostgreSQL: a sign-in takes the line's word over the
  // station's copy, and a new station on a line with people runs nothing
  // before someone signs in.
  void signInFollowsTheLinesList() {
    if (!support::TLineServer::Available()) QSKIP("no test PostgreSQL server (./test starts one)");
    support::TLineServer server;
    auto admin = server.Admin();
    station::EnsureSchema(*admin);
    station::SavePerson(*admin, {"100", "Ann Lee", TRole::roOperator, "", false});
    station::SavePerson(*admin, {"200", "Tom Ito", TRole::roTechnician, station::HashPin(kTechPin), false});
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    station::TRecorder recorder(path);
    // No uploader: the station's file stays as new, with no copy at all.
    const station::TLineAddress line = server.Address();
    station::TSignInPanel::TPeopleSource source = station::PeopleOnRecord(&recorder, &line);
    TMainForm form(Clock_, &recorder);
    station::TSignInPanel panel(form.findChild<QWidget*>("Panel1"), form.Station(), &recorder, source,
                                [] { return std::chrono::steady_clock::now(); });
    QVERIFY(panel.InUse());
    QVERIFY(!panel.Allows(station::TAction::aRunPlan));
    panel.ReloadPeople();
    QVERIFY2(panel.InUse(), "the line's word stands until the station has a copy of its list");
    QCOMPARE(panel.ScanBadge("100").Step, station::TSignIn::TStep::sSignedIn);

    // Disabled on the line, and a technician made an operator: the next
    // sign-in says so, whatever the copy here.
    admin->Execute("UPDATE people SET disabled = 1 WHERE badge = '100'");
    admin->Execute("UPDATE people SET role = 'operator' WHERE badge = '200'");
    QCOMPARE(panel.ScanBadge("100").Step, station::TSignIn::TStep::sRefused);
    const auto tom = panel.ScanBadge("200");
    QCOMPARE(tom.Step, station::TSignIn::TStep::sSignedIn);
    QCOMPARE(panel.Current()->Role, TRole::roOperator);

    // The line away: the copy here decides, and a sign-in says so.
    station::TLineAddress nowhere;
    std::string why;
    QVERIFY(station::ParseLineAddress("host=127.0.0.1 port=1 dbname=line", nowhere, why));
    {
      station::TRecordStore store(path);
      station::ReplacePeople(store.Db(), {{"100", "Ann Lee", TRole::roOperator, "", false}});
    }
    station::TSignInPanel away(form.findChild<QWidget*>("Panel1"), form.Station(), &recorder,
                               station::PeopleOnRecord(&recorder, &nowhere),
                               [] { return std::chrono::steady_clock::now(); });
    QVERIFY(away.InUse());
    const auto copy = away.ScanBadge("100");
    QCOMPARE(copy.Step, station::TSignIn::TStep::sSignedIn);
    QVERIFY2(copy.Message.find("signing in from this station's copy of its list") != std::string::npos,
             copy.Message.c_str());
  }

  // Wrong PINs count on the line as well as on each station's file: three at
  // one station and two at another make the badge wait at both.
  void wrongPinsCountAcrossTheLine() {
    if (!support::TLineServer::Available()) QSKIP("no test PostgreSQL server (./test starts one)");
    support::TLineServer server;
    auto admin = server.Admin();
    station::EnsureSchema(*admin);
    station::SavePerson(*admin, {"200", "Tom Ito", TRole::roTechnician, station::HashPin(kTechPin), false});
    const station::TLineAddress line = server.Address();
    support::TTempDir dir;
    TMainForm form(Clock_, nullptr);
    std::vector<std::unique_ptr<station::TRecorder>> recorders;
    std::vector<std::unique_ptr<station::TSignInPanel>> panels;
    for (const char* file : {"a.sqlite", "b.sqlite"}) {
      recorders.push_back(std::make_unique<station::TRecorder>(dir.File(file)));
      panels.push_back(std::make_unique<station::TSignInPanel>(
          form.findChild<QWidget*>("Panel1"), form.Station(), recorders.back().get(),
          station::PeopleOnRecord(recorders.back().get(), &line), [] { return std::chrono::steady_clock::now(); },
          station::TSignInPanel::kDefaultIdle, &line));
    }
    auto tries = [](station::TSignInPanel& panel, int wrong) {
      QCOMPARE(panel.ScanBadge("200").Step, station::TSignIn::TStep::sPinNeeded);
      for (int i = 0; i < wrong; ++i) panel.EnterPin("0000");
    };
    tries(*panels[0], 3);
    QCOMPARE(server.Count("SELECT COUNT(*) FROM events WHERE kind = 'wrong PIN'"), int64_t{3});
    tries(*panels[1], 1);
    QCOMPARE(panels[1]->EnterPin("0000").Step, station::TSignIn::TStep::sWaiting);
    QCOMPARE(panels[0]->ScanBadge("200").Step, station::TSignIn::TStep::sWaiting);
    QCOMPARE(server.Count("SELECT COUNT(*) FROM events WHERE kind = 'PIN wait'"), int64_t{1});
  }

  // The scripted run: each role against what the options ask, the refusal
  // said as the window says it.
  void scriptedRunRefusesWhatTheRoleMayNot_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("refusal");  // on record, when refused
    const QString plan = QString(STATION_SOURCE_DIR) + "/plans/full-test.json";
    QTest::newRow("no badge") << QStringList{"--tests", "0"} << "" << 2 << "";
    QTest::newRow("unknown badge") << QStringList{"--badge", "999", "--tests", "0"} << "" << 2 << "";
    QTest::newRow("wrong PIN") << QStringList{"--badge", "200", "--tests", "0"} << "0000" << 2 << "";
    QTest::newRow("operator without a plan")
        << QStringList{"--badge", "100", "--tests", "0"} << "" << 2
        << "run without a plan or change its choices needs a technician (Ann Lee is an operator)";
    QTest::newRow("operator on a plan") << QStringList{"--badge", "100", "--plan", plan} << "" << 0 << "";
    // A plan other than the station's: any file at all, even one that
    // chooses nothing, is an engineer's to run.
    const QString other = QString(STATION_SOURCE_DIR) + "/autotests/window/data/chooses-nothing.json";
    QTest::newRow("operator on another plan")
        << QStringList{"--badge", "100", "--plan", other} << "" << 2
        << "run a plan other than the station's needs an engineer (Ann Lee is an operator)";
    QTest::newRow("technician on another plan")
        << QStringList{"--badge", "200", "--plan", other} << kTechPin << 2
        << "run a plan other than the station's needs an engineer (Tom Ito is a technician)";
    QTest::newRow("engineer on another plan")
        << QStringList{"--badge", "300", "--plan", other} << kEngineerPin << 0 << "";
    QTest::newRow("operator with the bench")
        << QStringList{"--badge", "100", "--plan", plan, "--bench", "default"} << "" << 2
        << "open the bench panel needs a technician (Ann Lee is an operator)";
    QTest::newRow("technician without a plan") << QStringList{"--badge", "200", "--tests", "0"} << kTechPin << 0 << "";
    QTest::newRow("engineer") << QStringList{"--badge", "300", "--single", "1"} << kEngineerPin << 0 << "";
  }

  void scriptedRunRefusesWhatTheRoleMayNot() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, pin);
    QFETCH(int, exitCode);
    QFETCH(QString, refusal);
    if (arguments.contains("--bench") && !station::HasSimulatedBench()) QSKIP("a build on the maker's library");
    TPeopleStation station(Clock_);
    station::TAppOptions options;
    QString said;
    // The line's plan is set for the station, as a line engineer does.
    QCOMPARE(station::ParseCommandLine({"station", "--records", QString::fromStdString(station.Path()),
                                        "--station-plan", QString(STATION_SOURCE_DIR) + "/plans/full-test.json"},
                                       options, said),
             station::TCommandLine::clStationPlan);
    QCOMPARE(station::SetStationPlanFrom(options), 0);
    options = {};
    QCOMPARE(station::ParseCommandLine(QStringList{"station"} + arguments, options, said),
             station::TCommandLine::clHeadless);
    if (options.Plan) station.Form->ApplyPlan(*options.Plan);
    qputenv("STATION_PIN", pin.toUtf8());
    const int code = station::SignInForScriptedRun(*station.Form, options.Run);
    qunsetenv("STATION_PIN");
    QCOMPARE(code, exitCode);
    if (code == 0) QVERIFY(station.SignIn().Current());
    if (code == 0 && arguments.contains("--plan")) {
      // A run on another plan is an engineering run; on the station's, not.
      station.Find<QPushButton>("TestNewButton")->click();
      QCOMPARE(station.Form->Station().Record.Record().Engineering, !arguments.last().endsWith("full-test.json"));
    }
    const auto events = station.Events();
    const bool refusedOnRecord = !events.empty() && events.back().Kind == "refused action";
    QCOMPARE(refusedOnRecord, !refusal.isEmpty());
    if (refusedOnRecord) QCOMPARE(QString::fromStdString(events.back().Detail), refusal);
  }

  // A run's logs, the events and the exports hold neither a PIN nor its hash.
  void noPinNorHashInAnythingWritten() {
    TPeopleStation station(Clock_);
    WaitForDetection(*station.Form);
    station.SignInAs("200", kTechPin);
    station.Find<QPushButton>("TestNewButton")->click();
    station.Form->SignIn()->SignOut();
    station.Recorder->WaitIdle(std::chrono::seconds(30));
    const auto db = station::OpenRecordsForReading(station.Path());
    station::THistoryFilter all;
    all.WithEngineering = true;
    const std::string csv = station.Dir.File("runs.csv"), json = station.Dir.File("runs.json");
    QCOMPARE(station::ExportRuns(*db, all, csv, station::TExportFormat::efCsv), int64_t{1});
    QCOMPARE(station::ExportRuns(*db, all, json, station::TExportFormat::efJson), int64_t{1});
    std::string written = ReadAll(csv) + ReadAll(json);
    for (const auto& event : station::LoadEvents(*db)) written += event.Detail + event.Name;
    const auto run = station::LoadRun(*db, station.Form->Station().Record.Record().RunId);
    QVERIFY(run);
    written += run->ResultLog + run->DetailLog;
    QVERIFY(written.find("Tom Ito") != std::string::npos);
    QVERIFY(written.find(kTechPin) == std::string::npos);
    QVERIFY(written.find("argon2") == std::string::npos);
  }
};

QTEST_MAIN(TestSignInWindow)
#include "tst_signin_window.moc"
