// Plans: the file read strictly, the window started on one and kept on it,
// the record that says which, a plan saved from the window, and the command
// line that refuses a second opinion.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "app/CommandLine.h"
#include "model/RecordSink.h"
#include "platform/Clock.h"
#include "window/MainForm.h"
#include "window/PlanFiles.h"

#include "SimBench.h"

using station::TMainForm;
using station::TRunPlan;

namespace {

// The path is joined at compile time from a macro for the source folder, so the tests find the
// example plan whatever folder they are run from.
const QString kFullTest = QStringLiteral(STATION_SOURCE_DIR "/plans/full-test.json");

// Keeps the record of the latest run that ended. Last stays empty until RunEnded is called, so a
// test can tell "no run was recorded" from a record with empty fields. Starts are ignored, and a
// second run would overwrite the first.
class TLastRecord final : public station::TRunRecordSink {
 public:
  void RunStarted(const station::TRunRecord&) override {}
  void RunEnded(station::TRunRecord record) override { Last = std::move(record); }
  std::optional<station::TRunRecord> Last;
};

// The file's text with one key's value replaced, or with `extra` added.
QByteArray FullTestWith(const QByteArray& key, const QByteArray& value) {
  // The edit works on text, not on parsed JSON, so that values JSON or the plan would refuse can
  // be put in. It relies on the example's layout: one key to a line, with its whole value on that
  // line.
  QFile file(kFullTest);
  file.open(QIODevice::ReadOnly);
  QByteArray text = file.readAll();
  const int at = text.indexOf("\"" + key + "\": ");
  // A key the example lacks goes in as the first member, right after the opening brace, with a
  // comma because other members follow.
  if (at < 0) return text.replace("{\n", "{\n  \"" + key + "\": " + value + ",\n");
  // The 4 covers the two quotes, the colon and the space. For clock_mhz, 9 letters long, the value
  // starts 13 bytes after the opening quote.
  const int start = at + key.size() + 4;
  const int end = text.indexOf('\n', start);
  // The old value is cut up to the line's end, and its comma goes with it. It is put back only
  // where there was one, so that replacing the last member's value does not leave a trailing
  // comma.
  const bool comma = text[end - 1] == ',';
  return text.left(start) + value + (comma ? "," : "") + text.mid(end);
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, whose rows it runs one by one.
class TestPlans : public QObject {
  Q_OBJECT

 private:
  // Every call reuses plan.json and truncates it, so nothing of a longer earlier text is left
  // behind. The QFile closes as it goes out of scope, so the text is on disk before the caller
  // opens the path.
  QString Write(const QByteArray& text) {
    const QString path = Dir_.filePath("plan.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
  }
  std::unique_ptr<TMainForm> FormOnPlan(const TRunPlan& plan) {
    auto form = std::make_unique<TMainForm>(Clock_);
    form->ApplyPlan(plan);
    form->show();
    return form;
  }
  // For plans that must be good. QVERIFY cannot be used here, since on failure it returns without
  // a value; qFatal ends the whole test program with the reader's message instead.
  static TRunPlan Read(const QString& path) {
    QString error;
    const auto plan = station::ReadRunPlan(path, error);
    if (!plan) qFatal("%s", qPrintable(error));
    return *plan;
  }
  QTemporaryDir Dir_;
  station::TSteadyClock Clock_;

 private slots:
  // Qt Test calls this before each test function and each data row, so no row starts with
  // simulator settings left by the one before.
  void init() { sim::ResetToDefault(); }

  void theExamplePlanIsTheWholeJob() {
    const TRunPlan plan = Read(kFullTest);
    QCOMPARE(plan.Name, std::string("full-test"));
    QVERIFY(plan.CheckDioConfig && plan.CheckSlowDio && plan.CheckFifoSize && !plan.VerboseLog);
    QCOMPARE(plan.ClockMhz, 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(plan.Tests, (std::vector<int>{0, 1, 2, 3}));
    // The station writes a plan exactly as the example stands, so that a
    // saved plan diffs cleanly against it.
    QFile file(kFullTest);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // This compares bytes, so key order, indentation and line ends count as well as the values.
    QCOMPARE(station::RunPlanText(plan), bytes.toStdString());
    // The digest is taken over the file's text, so a change of spacing alone is also a change of
    // digest.
    QCOMPARE(plan.Digest, station::RunPlanDigest(bytes.toStdString()));
    QCOMPARE(plan.Digest.size(), size_t{64});
  }

  void badPlansAreRefusedNamingTheProblem_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");
    // The problem is only the start of what must follow the opening words; the test ignores
    // whatever comes after it, such as the JSON parser's own detail.
    auto row = [](const char* name, const QByteArray& text, const char* problem) {
      QTest::newRow(name) << text << QString(problem);
    };
    row("not JSON", "{\"name\": \"x\",", "it is not JSON (");
    row("a list", "[1, 2]", "it holds no JSON object");
    row("unknown key", FullTestWith("check_everything", "true"), "it has an unknown key \"check_everything\"");
    // Setting the value to false first makes the line's text known, so the replace can remove it
    // whole. The match needs the two-space indent and the comma; without a match the plan would
    // stay valid and the row would fail.
    row("missing key", QByteArray(FullTestWith("verbose_log", "false")).replace("  \"verbose_log\": false,\n", ""),
        "it has no \"verbose_log\"");
    row("clock above 40", FullTestWith("clock_mhz", "41"),
        "\"clock_mhz\" must be a whole number of MHz from 1 to 40, not 41");
    row("clock 0", FullTestWith("clock_mhz", "0"), "\"clock_mhz\" must be a whole number of MHz from 1 to 40, not 0");
    row("clock a fraction", FullTestWith("clock_mhz", "1.5"),
        "\"clock_mhz\" must be a whole number of MHz from 1 to 40, not 1.5");
    row("clock as text", FullTestWith("clock_mhz", "\"1\""),
        "\"clock_mhz\" must be a whole number of MHz from 1 to 40");
    row("test 4", FullTestWith("tests", "[0, 4]"), "\"tests\" must list test numbers from 0 to 3");
    row("test -1", FullTestWith("tests", "[-1]"), "\"tests\" must list test numbers from 0 to 3");
    row("test twice", FullTestWith("tests", "[2, 2]"), "\"tests\" lists test 2 twice");
    row("tests not a list", FullTestWith("tests", "3"),
        "\"tests\" must be a list of test numbers, such as [0, 1, 2, 3]");
    row("box as text", FullTestWith("check_fifo_size", "\"yes\""), "\"check_fifo_size\" must be true or false");
    row("named none", FullTestWith("name", "\"none\""),
        "\"name\" must be 1 to 64 printable characters, and not \"none\"");
    row("unnamed", FullTestWith("name", "\"\""), "\"name\" must be 1 to 64 printable characters, and not \"none\"");
    // These 71680 spaces are not JSON either, so the expected message also fixes the order: size
    // is judged before the text is parsed.
    row("too large", QByteArray(70 * 1024, ' '), "it is larger than a plan can be");
  }

  void badPlansAreRefusedNamingTheProblem() {
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    const QString path = Write(text);
    QString error;
    QVERIFY(!station::ReadRunPlan(path, error));
    const QString opening = "The plan " + path + " cannot be used: ";
    QVERIFY2(error.startsWith(opening + problem), qPrintable(error));
    QVERIFY2(!error.contains('\n'), qPrintable(error));
    // The command line stops there, with exit 2 and the same line.
    station::TAppOptions options;
    QString said;
    QCOMPARE(station::ParseCommandLine({"station", "--plan", path}, options, said), station::TCommandLine::clBad);
    QCOMPARE(said, error);
  }

  // A name is shown on every record and tile: nothing in it may hide or
  // break a line, and it counts characters, not bytes.
  void planNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("line 3 slow") << true;
    // Each of these letters takes two bytes in UTF-8, so the longest valid name here is 128 bytes.
    // A limit counted in bytes would refuse it.
    QTest::newRow("accented, 64 characters") << QByteArray("\xc3\xa9").repeated(64) << true;
    QTest::newRow("65 characters") << QByteArray("\xc3\xa9").repeated(65) << false;
    QTest::newRow("a tab") << QByteArray("line\t3") << false;
    QTest::newRow("a line break") << QByteArray("line\n3") << false;
    // The literal is split because a hex escape takes in as many hex digits as follow: in one
    // piece, the 3 would become part of the last escape.
    QTest::newRow("a zero-width space") << QByteArray(
                                               "line\xe2\x80\x8b"
                                               "3")
                                        << false;
    QTest::newRow("a right-to-left override") << QByteArray(
                                                     "line\xe2\x80\xae"
                                                     "3")
                                              << false;
    QTest::newRow("a space at the end") << QByteArray("line 3 ") << false;
    QTest::newRow("a no-break space first") << QByteArray("\xc2\xa0line") << false;
    // The word is reserved because a run without a plan is recorded under it.
    QTest::newRow("none") << QByteArray("none") << false;
    QTest::newRow("empty") << QByteArray("") << false;
  }

  void planNames() {
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QCOMPARE(station::IsValidPlanName(name.toStdString()), valid);
  }

  void missingPlanIsRefused() {
    QString error;
    QVERIFY(!station::ReadRunPlan(Dir_.filePath("nope.json"), error));
    QCOMPARE(error, "The plan " + Dir_.filePath("nope.json") + " cannot be used: there is no such file.");
  }

  void commandLineTakesAPlan_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    using station::TCommandLine;
    // Each row's arguments come after a valid --plan, so a refusal is due to the added option
    // alone. The outcome travels as an int, which a test data column can hold without registering
    // the enum.
    auto row = [](const char* name, QStringList arguments, TCommandLine outcome, QString message) {
      QTest::newRow(name) << (QStringList{"station", "--plan", kFullTest} + arguments) << static_cast<int>(outcome)
                          << message;
    };
    row("window", {"--operator", "Ann"}, TCommandLine::clWindow, "");
    // With a plan given, the serial number is what turns the start into a scripted run; an
    // operator alone still opens the window.
    row("scripted run", {"--serial", "SN-1"}, TCommandLine::clHeadless, "");
    row("with --tests", {"--tests", "0"}, TCommandLine::clBad,
        "--tests chooses what runs, and so does --plan; give one.");
    row("with --single", {"--single", "1"}, TCommandLine::clBad,
        "--single chooses what runs, and so does --plan; give one.");
    row("with --no-fifo", {"--no-fifo"}, TCommandLine::clBad,
        "--no-fifo chooses what runs, and so does --plan; give one.");
    row("with --verbose", {"--verbose"}, TCommandLine::clBad,
        "--verbose chooses what runs, and so does --plan; give one.");
  }

  void commandLineTakesAPlan() {
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    station::TAppOptions options;
    QString said;
    QCOMPARE(static_cast<int>(station::ParseCommandLine(arguments, options, said)), outcome);
    // Rows that are accepted expect an empty message, so this also checks that nothing is said on
    // success.
    QCOMPARE(said, message);
    if (outcome != static_cast<int>(station::TCommandLine::clBad)) {
      QVERIFY(options.Plan && options.Run.OnPlan);
      QCOMPARE(options.Plan->Name, std::string("full-test"));
    }
  }

  // The window starts on the plan's choices with them locked, stays locked
  // through a run, and records the run under the plan; the technician's
  // buttons stay.
  void windowOnAPlanIsLockedAndRecordsIt() {
    TRunPlan plan = Read(kFullTest);
    // The choices are changed after reading, to values unlike the example's, while the digest
    // stays that of the file. Running 3 before 0 shows that the plan's order is kept rather than
    // sorted.
    plan.Tests = {3, 0};
    plan.ClockMhz = 4;
    plan.CheckFifoSize = false;
    auto form = FormOnPlan(plan);
    TLastRecord sink;
    form->Station().Identity.Sink = &sink;
    QCOMPARE(form->findChild<QLabel*>("PlanLabel")->text(), QString("Plan: full-test"));
    QCOMPARE(form->RunListItems(), (std::vector<std::string>{"Test 3", "Test 0"}));
    QCOMPARE(form->ClockMhz(), 4);
    QVERIFY(!form->CheckFifoSize() && form->CheckDioConfig());
    const QStringList locked{"CheckDioConfig", "CheckSlowDio",  "CheckFifoSize", "VerboseLog",
                             "TrackBar1",      "TestsList",     "RunList",       "AddButton",
                             "SubButton",      "RunSingleTest", "TestNumber"};
    const QStringList tools{"ClrRefHard", "ClrUUTHard", "ClearRefFIFO", "ClearUutFIFO", "SavePlan"};
    // Returns the enabled names in the order given. An empty list therefore means all are locked,
    // and a list equal to the input means all are usable.
    auto enabled = [&](const QStringList& names) {
      QStringList on;
      for (const QString& name : names)
        if (form->findChild<QWidget*>(name)->isEnabled()) on << name;
      return on;
    };
    QCOMPARE(enabled(locked), QStringList());
    QCOMPARE(enabled(tools), tools);

    auto* run = form->findChild<QPushButton*>("TestNewButton");
    // The window needs its event loop to run before the button comes alive. QTRY_VERIFY keeps
    // processing events until the condition holds or its time runs out.
    QTRY_VERIFY(run->isEnabled() && form->Station().Detection.LastDetectState == 3);
    run->click();
    // There is no wait after the click, so this relies on the whole run being over by the time
    // click returns.
    QCOMPARE(form->findChild<QLabel*>("PassFailLabel")->text(), QString("PASS"));
    // Checked again after the run, since a run that enables the controls when it ends would undo
    // the plan's lock.
    QCOMPARE(enabled(locked), QStringList());
    QCOMPARE(enabled(tools), tools);
    QVERIFY(sink.Last);
    QCOMPARE(sink.Last->PlanName, std::string("full-test"));
    // The digest must be the one the plan came with: one worked out afresh from the changed
    // choices would not match.
    QCOMPARE(sink.Last->PlanDigest, plan.Digest);
    QCOMPARE(sink.Last->ListedTests, (std::vector<int>{3, 0}));
    QCOMPARE(sink.Last->ClockMhz, 4);
  }

  // Without a plan nothing is locked, and runs say "none".
  void windowWithoutAPlanRecordsNone() {
    TMainForm form(Clock_);
    form.show();
    TLastRecord sink;
    form.Station().Identity.Sink = &sink;
    // Without a plan the label must not exist at all; an empty or hidden one would fail here.
    QVERIFY(!form.findChild<QLabel*>("PlanLabel"));
    QVERIFY(form.findChild<QWidget*>("CheckDioConfig")->isEnabled());
    QTRY_VERIFY(form.findChild<QPushButton*>("TestNewButton")->isEnabled() &&
                form.Station().Detection.LastDetectState == 3);
    form.findChild<QPushButton*>("TestNewButton")->click();
    QVERIFY(sink.Last);
    QCOMPARE(sink.Last->PlanName, std::string("none"));
    QVERIFY(sink.Last->PlanDigest.empty());
    QVERIFY(station::NothingChosen(*sink.Last));
  }

  // "Save plan..." writes the choices as they stand, named after the file;
  // the plan reads back as the same choices.
  void savedPlanReadsBack() {
    TMainForm form(Clock_);
    form.findChild<QCheckBox*>("CheckSlowDio")->setChecked(true);
    form.findChild<QCheckBox*>("VerboseLog")->setChecked(true);
    form.findChild<QSlider*>("TrackBar1")->setValue(12);
    auto* tests = form.findChild<QListWidget*>("TestsList");
    // Test 2 is added before Test 1, so the saved list must read 2, 1: the order of adding, not of
    // number.
    for (const char* name : {"Test 2", "Test 1"}) {
      tests->setCurrentItem(tests->findItems(name, Qt::MatchExactly).first());
      form.findChild<QPushButton*>("AddButton")->click();
    }
    QString error;
    // The file name without its extension becomes the plan's name, spaces included, so it has to
    // pass the rules for names.
    const QString path = Dir_.filePath("line 3 slow.json");
    QVERIFY2(form.SavePlanTo(path, error), qPrintable(error));
    const TRunPlan plan = Read(path);
    QCOMPARE(plan.Name, std::string("line 3 slow"));
    QVERIFY(!plan.CheckDioConfig && plan.CheckSlowDio && !plan.CheckFifoSize && plan.VerboseLog);
    QCOMPARE(plan.ClockMhz, 12);
    QCOMPARE(plan.Tests, (std::vector<int>{2, 1}));

    // This file name would give the plan the reserved name, so the save must fail, and without
    // leaving a file behind.
    QVERIFY(!form.SavePlanTo(Dir_.filePath("none.json"), error));
    QVERIFY(!QFile::exists(Dir_.filePath("none.json")));
    // Here the name is fine but the folder is missing, so the failure comes from writing and has
    // its own message.
    QVERIFY(!form.SavePlanTo(Dir_.filePath("no-such-folder/p.json"), error));
    QVERIFY2(error.startsWith("The plan could not be saved to "), qPrintable(error));
  }
};

QTEST_MAIN(TestPlans)
#include "tst_plans.moc"
