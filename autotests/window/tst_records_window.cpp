// The window of a station that keeps records, offscreen: the serial number
// field a scanner types into, the marker and the result-log line of a run
// that was not recorded, and the history window with its filters.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "LineServer.h"
#include "SimBench.h"
#include "StationFixture.h"
#include "TempDir.h"
#include "VirtualClock.h"
#include "app/HeadlessRun.h"
#include "app/Records.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "window/BenchControl.h"
#include "window/HistoryModel.h"
#include "window/HistoryWindow.h"
#include "window/LogView.h"
#include "window/MainForm.h"
#include "window/ParetoChart.h"
#include "window/RecordPanel.h"

using station::TMainForm;
using station::TRunVerdict;

namespace {

// Waits, pumping, until the first detection pass has run.
void WaitForDetection(TMainForm& form) {
  // The QTRY macro polls while running the event loop, so the form's own detection can proceed. A
  // timeout records a failure but returns only from this helper, and the calling test goes on to
  // its next line.
  QTRY_VERIFY_WITH_TIMEOUT(form.Station().Detection.LastDetectState <= 3, 10000);
}

// Lets the recorder finish and the window take what it reported.
void WaitForRecords(TMainForm& form) {
  // The order matters: outcomes are applied once the recorder has nothing left to write, so the
  // window has the last run's result before the caller looks at it.
  QVERIFY(form.Records()->Recorder()->WaitIdle(std::chrono::seconds(30)));
  form.Records()->ApplyOutcomes();
}

// Builds a finished run of 300 ms in memory; the caller writes it. Both logs end with the run's
// id, so a test can tell whose logs are on screen: run r2 with a pass gives "Overall: PASS\nr2".
station::TRunRecord Seeded(const std::string& id, int64_t at, const std::string& serial, TRunVerdict verdict,
                           const std::string& failed = {}) {
  station::TRunRecord r;
  r.RunId = id;
  r.StationId = "station-1";
  r.Serial = serial;
  r.StartedAtMs = at;
  r.EndedAtMs = at + 300;
  r.Verdict = verdict;
  r.FirstFailureSection = failed;
  r.ResultLog = "Overall: " + std::string(station::RunVerdictText(verdict)) + "\n" + id;
  r.DetailLog = "Memo1\n" + id;
  return r;
}

}  // namespace

// Each test builds its own temporary directory, recorder and form, declared in that order.
// Destruction runs backwards, so the form goes before the recorder it points to, and the recorder
// before the directory that holds its file.
class TestRecordsWindow : public QObject {
  Q_OBJECT

 private:
  // Shared by the forms of all tests; init() resets the bench but not this clock.
  support::TVirtualClock Clock_;

 private slots:
  // Qt Test calls this before each test function and each data row, so an unplugged board or a
  // stuck line from one test does not reach the next.
  void init() { sim::ResetToDefault(); }

  // A station restarted mid-streak picks it up from its records and shows
  // the notice at once; a pass on record, or another station's streak, does
  // not raise it.
  void fixtureNoticeResumesFromTheRecords_data() {
    QTest::addColumn<QStringList>("runs");  // oldest first: "station/verdict/serial"
    QTest::addColumn<bool>("shown");
    // The last failure has no serial and still counts as a board: B, C and the blank one make the
    // three that the notice speaks of.
    QTest::newRow("streak") << QStringList{"station-1/PASS/A", "station-1/FAIL/B", "station-1/FAIL/C",
                                           "station-1/FAIL/"}
                            << true;
    // Four failures in all, but the pass of E cuts the streak, which leaves only F's single
    // failure at the end.
    QTest::newRow("a pass since") << QStringList{"station-1/FAIL/B", "station-1/FAIL/C", "station-1/FAIL/D",
                                                 "station-1/PASS/E", "station-1/FAIL/F"}
                                  << false;
    QTest::newRow("another station") << QStringList{"station-2/FAIL/B", "station-2/FAIL/C", "station-2/FAIL/D"}
                                     << false;
  }

  void fixtureNoticeResumesFromTheRecords() {
    QFETCH(QStringList, runs);
    QFETCH(bool, shown);
    support::TTempDir dir;
    {
      // The block closes this store before the recorder opens the same file.
      station::TRecordStore store(dir.File("records.sqlite"));
      int64_t at = 1'700'000'000'000;
      for (const QString& run : runs) {
        const QStringList parts = run.split('/');
        const bool failed = parts[1] == "FAIL";
        // The time moves on before each run, so the list's order is also the order of start times.
        // The id uses the time before the step: the first run is run-1700000000000 and starts at
        // 1700000060000. Ids stay distinct for the same reason.
        at += 60'000;
        station::TRunRecord r =
            Seeded(("run-" + QString::number(at - 60'000)).toStdString(), at, parts[2].toStdString(),
                   failed ? TRunVerdict::rvFail : TRunVerdict::rvPass, failed ? "Slow DIO" : "");
        // Seeded() puts every run on station-1; the row's own station replaces it here.
        r.StationId = parts[0].toStdString();
        station::WriteWholeRun(store.Db(), r, "s");
      }
    }
    station::TRecorder recorder(dir.File("records.sqlite"));
    TMainForm form(Clock_, &recorder);
    // The identity is set before the watch resumes, since the resumed streak must be that of this
    // station alone.
    form.Station().Identity.StationId = "station-1";
    station::ResumeFixtureWatch(form, &recorder);
    form.show();
    auto* notice = form.findChild<QLabel*>("FixtureNotice");
    // A child widget counts as visible only when its window is shown, so show() has to come before
    // this check.
    QCOMPARE(notice->isVisible(), shown);
    if (shown)
      QVERIFY(notice->text().startsWith("Check the fixture: the last 3 boards tested all failed first at Slow DIO."));
    // The result log makes room for it.
    QCOMPARE(form.ResultView()->y(), shown ? notice->height() : 0);
  }

  void serialNumberAndEnter() {
    support::TTempDir dir;
    station::TRecorder recorder(dir.File("records.sqlite"));
    TMainForm form(Clock_, &recorder);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* serial = form.findChild<QLineEdit*>("SerialNumber");
    QVERIFY(serial);
    // focusWidget() asks for the focus inside this form, which holds even if the offscreen window
    // is not the active one.
    QCOMPARE(form.focusWidget(), serial);
    WaitForDetection(form);

    // A scanner types the serial and presses Enter.
    QTest::keyClicks(serial, "SN-5");
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(form.Station().Record.Record().Serial, std::string("SN-5"));
    // The run is over by the time keyClick returns, so the verdict is read without a wait; only
    // the recording goes on in the background.
    QCOMPARE(form.Station().Banner.BannerState(), station::tsPassed);
    QVERIFY(serial->text().isEmpty());
    QCOMPARE(form.focusWidget(), serial);
    WaitForRecords(form);
    QVERIFY(form.Records()->OutcomeOf(form.Station().Record.Record().RunId)->Recorded);

    // With no board under test the button is disabled, and Enter runs nothing.
    sim::Unplug(1);
    // Called directly so that the form notices the missing board now, not at some later timer
    // tick.
    form.Station().CheckTimeTimer();
    const std::string last = form.Station().Record.Record().RunId;
    QTest::keyClicks(serial, "SN-6");
    QTest::keyClick(serial, Qt::Key_Return);
    // An unchanged run id shows that no run began. The serial also stays in the field, whereas a
    // run started with Enter clears it.
    QCOMPARE(form.Station().Record.Record().RunId, last);
    QCOMPARE(serial->text(), QString("SN-6"));
  }

  // A bench whose stuck line fails every board: the third board raises the
  // notice over the result log, the verdicts stay FAIL, and a board that
  // passes takes it away.
  void fixtureNoticeOnABenchThatFailsEveryBoard() {
    support::TTempDir dir;
    station::TRecorder recorder(dir.File("records.sqlite"));
    TMainForm form(Clock_, &recorder);
    form.show();
    WaitForDetection(form);
    station::SetUpBenchScenario("stuck-line");
    form.Station().CheckTimeTimer();
    // The section that the notice must name has to be among those that run.
    form.findChild<QCheckBox*>("CheckSlowDio")->setChecked(true);
    auto* notice = form.findChild<QLabel*>("FixtureNotice");
    auto* serial = form.findChild<QLineEdit*>("SerialNumber");
    auto* run = form.findChild<QPushButton*>("TestNewButton");
    for (const char* board : {"SN-1", "SN-2", "SN-3"}) {
      // Checked before each board, so on the way to SN-3 it also proves that two failures are not
      // enough.
      QVERIFY(!notice->isVisible());
      serial->setText(board);
      run->click();
      QCOMPARE(form.Station().Banner.BannerState(), station::tsFailed);
    }
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains("the last 3 boards tested all failed first at Slow DIO"),
             qPrintable(notice->text()));
    WaitForRecords(form);

    // With the bench back to its default SN-4 passes, and that single pass ends the streak of
    // three.
    sim::ResetToDefault();
    form.Station().CheckTimeTimer();
    serial->setText("SN-4");
    run->click();
    QCOMPARE(form.Station().Banner.BannerState(), station::tsPassed);
    QVERIFY(!notice->isVisible());
    QCOMPARE(form.ResultView()->y(), 0);
  }

  void notRecordedMarker() {
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    // The stream is a temporary, so the file is complete and closed before the recorder opens it.
    // Its 5000 letters cannot be a SQLite database.
    std::ofstream(path) << std::string(5000, 'x');
    station::TRecorder recorder(path);
    TMainForm form(Clock_, &recorder);
    form.show();
    WaitForDetection(form);
    auto* marker = form.findChild<QLabel*>("RecordStatus");
    QVERIFY(marker);

    form.findChild<QPushButton*>("TestNewButton")->click();
    WaitForRecords(form);
    QCOMPARE(form.Station().Banner.BannerState(), station::tsPassed);  // the verdict stands
    QVERIFY2(marker->text().startsWith("NOT RECORDED: "), qPrintable(marker->text()));
    // The line about the failed recording is appended after the verdict, so it is looked for at
    // the very end of the log.
    const QStringList lines = form.ResultView()->Text().split('\n');
    QVERIFY2(lines.last().startsWith("This run was not recorded: ") && lines.last().endsWith("."),
             qPrintable(lines.last()));
    QVERIFY(lines.last().contains("is not a records file or is damaged"));

    // The file is taken away; the next run records, and the marker goes.
    std::filesystem::remove(path);
    // Recorder and form are still the same objects, so recording recovers without a restart.
    form.findChild<QPushButton*>("TestNewButton")->click();
    WaitForRecords(form);
    QVERIFY2(marker->text().startsWith("Runs are recorded in records.sqlite"), qPrintable(marker->text()));
    QVERIFY(!form.ResultView()->Text().contains("not recorded"));
  }

  void historyWindowFilters() {
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
      station::TRecordStore store(path);
      // Four runs of three boards, one second apart. The table shows the newest first: r4, r3, r2,
      // r1 in rows 0 to 3.
      station::WriteWholeRun(store.Db(), Seeded("r1", now - 5000, "SN-1", TRunVerdict::rvFail, "Slow DIO"), "s");
      station::WriteWholeRun(store.Db(), Seeded("r2", now - 4000, "SN-1", TRunVerdict::rvPass), "s");
      station::WriteWholeRun(store.Db(), Seeded("r3", now - 3000, "SN-2", TRunVerdict::rvPass), "s");
      station::WriteWholeRun(store.Db(), Seeded("r4", now - 2000, "XY-3", TRunVerdict::rvFail, "Slow DIO"), "s");
    }
    station::TRecorder recorder(path);
    TMainForm form(Clock_, &recorder);
    form.show();
    form.findChild<QPushButton*>("HistoryButton")->click();
    auto* history = form.Records()->History();
    QVERIFY(history && history->isVisible());
    QTRY_VERIFY(history->Settled());
    auto* table = history->findChild<QTableView*>("HistoryTable");
    // The cast is not checked at run time: it holds only while the table sits directly on the
    // history model, with no proxy between.
    auto* model = static_cast<station::THistoryModel*>(table->model());
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->data(model->index(0, station::THistoryModel::hcSerial), Qt::DisplayRole).toString(),
             QString("XY-3"));
    // Row 2 is r2, the second run of SN-1 after r1 failed.
    QCOMPARE(model->data(model->index(2, station::THistoryModel::hcAttempt), Qt::DisplayRole).toString(),
             QString("2nd"));
    // Only a board's first run counts towards the yield: SN-1 failed in r1, SN-2 passed in r3 and
    // XY-3 failed in r4, so 1 of 3. The later pass of SN-1 in r2 does not raise it.
    QCOMPARE(history->findChild<QLabel*>("HistoryYield")->text(),
             QString("Runs: 4    Boards: 3    First-pass yield: 33.3% (1 of 3 new boards)"));
    const auto& bars = history->findChild<station::TParetoChart*>("HistoryPareto")->Bars();
    // r1 and r4 both failed first at Slow DIO, so they share one bar.
    QCOMPARE(bars.size(), size_t{1});
    QCOMPARE(bars[0].Runs, int64_t{2});

    // The serial filter follows the typing once it pauses.
    QTest::keyClicks(history->findChild<QLineEdit*>("HistorySerialFilter"), "sn-");
    QTRY_COMPARE(model->rowCount(), 3);
    auto* verdict = history->findChild<QComboBox*>("HistoryVerdictFilter");
    // The filters add up: of r3, r2 and r1, the passes are r3 and r2, which puts r2 in row 1.
    verdict->setCurrentIndex(verdict->findText("PASS"));
    QTRY_VERIFY(history->Settled());
    QCOMPARE(model->rowCount(), 2);

    // A run selected shows its logs in the station's log views.
    table->setCurrentIndex(model->index(1, 0));
    QTRY_VERIFY(history->Settled());
    auto* resultLog = history->findChild<station::TLogView*>("HistoryResultLog");
    QCOMPARE(resultLog->Text(), QString("Overall: PASS\nr2"));
    QCOMPARE(history->findChild<station::TLogView*>("HistoryDetailLog")->Text(), QString("Memo1\nr2"));
  }

  // Runs made while the history is open appear on top of it by themselves;
  // the operator's selection and the rows in view stay, unless the table
  // stood at its top.
  void historyFollowsNewRuns() {
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
      station::TRecordStore store(path);
      // Sixty runs make the table long enough to scroll. They start one second apart, the newest
      // 41 seconds before now, so a run made below sorts above them.
      for (int i = 0; i < 60; ++i)
        station::WriteWholeRun(store.Db(),
                               Seeded("old-" + std::to_string(i), now - 100'000 + i * 1000, "SN-" + std::to_string(i),
                                      TRunVerdict::rvPass),
                               "s");
    }
    station::TRecorder recorder(path);
    TMainForm form(Clock_, &recorder);
    form.show();
    WaitForDetection(form);
    form.findChild<QPushButton*>("HistoryButton")->click();
    auto* history = form.Records()->History();
    QTRY_VERIFY(history->Settled());
    auto* table = history->findChild<QTableView*>("HistoryTable");
    QCOMPARE(history->Model()->rowCount(), 60);
    table->setCurrentIndex(history->Model()->index(40, 0));
    QTRY_VERIFY(history->Settled());
    // Kept by run id because the row number will shift: row 40 is old-19 now and moves to 41 with
    // the next run.
    const std::string chosen = history->Model()->Row(40)->RunId;
    QScrollBar* scroll = table->verticalScrollBar();
    // Away from the top, where the table would follow the newest run instead of holding its place.
    scroll->setValue(scroll->maximum() / 2);
    const int top = scroll->value();
    QVERIFY(top > 0);
    const QString yieldBefore = history->findChild<QLabel*>("HistoryYield")->text();

    form.findChild<QLineEdit*>("SerialNumber")->setText("SN-NEW");
    form.findChild<QPushButton*>("TestNewButton")->click();
    WaitForRecords(form);
    QTRY_COMPARE(history->Model()->rowCount(), 61);
    QTRY_VERIFY(history->Settled());
    QCOMPARE(history->Model()->Row(0)->Serial, std::string("SN-NEW"));
    QCOMPARE(history->Model()->Row(0)->Verdict, TRunVerdict::rvPass);
    QCOMPARE(history->Model()->Row(table->currentIndex().row())->RunId, chosen);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    // The bar counts rows, so one row added above needs one step more to keep the same rows in
    // view.
    QCOMPARE(scroll->value(), top + 1);
    // A further pass leaves the percentage as it was, but the counts in the text must grow.
    QVERIFY(history->findChild<QLabel*>("HistoryYield")->text() != yieldBefore);

    // At the top, the newest run is in view.
    scroll->setValue(0);
    form.findChild<QPushButton*>("TestNewButton")->click();
    WaitForRecords(form);
    QTRY_COMPARE(history->Model()->rowCount(), 62);
    QCOMPARE(scroll->value(), 0);
    QCOMPARE(history->Model()->Row(table->currentIndex().row())->RunId, chosen);
  }

  // The line's status on the window, the scripted run's line, and the whole
  // line's history, also once the server has gone.
  void lineDatabase() {
    if (!support::TLineServer::Available()) QSKIP("no test PostgreSQL server: ./test starts one");
    support::TLineServer server;
    support::TTempDir dir;
    station::TRecorder recorder(dir.File("records.sqlite"));
    station::TLineUploaderOptions quick;
    // With both limits equal the pause between retries cannot grow, so the uploader notices a lost
    // or returned server well within the waits below.
    quick.FirstRetry = quick.LongestRetry = std::chrono::milliseconds(100);
    station::TLineUploader line(recorder.Path(), server.Address(), quick);
    // The callback holds a reference to the uploader, which is destroyed before the recorder. It
    // therefore has to be taken off before this function ends, on every way out.
    recorder.SetCommitted([&line] { line.Nudge(); });
    {
      TMainForm form(Clock_, &recorder, &line);
      form.show();
      WaitForDetection(form);
      auto* status = form.findChild<QLabel*>("LineStatus");
      QVERIFY(status);
      QVERIFY(!status->toolTip().contains("password"));
      form.findChild<QLineEdit*>("SerialNumber")->setText("SN-L1");
      form.findChild<QPushButton*>("TestNewButton")->click();
      // The reports are compared at once, as the scripted run would print them, while the label on
      // the window is given time to catch up.
      QCOMPARE(station::RecordReport(form).left(12), QString("Recorded in "));
      QCOMPARE(station::LineReport(form), QString("Line database: up to date"));
      QTRY_COMPARE(status->text(), QString("Line database: up to date"));

      form.findChild<QPushButton*>("HistoryButton")->click();
      auto* history = form.Records()->History();
      auto* source = history->findChild<QComboBox*>("HistorySource");
      QVERIFY(source->isVisibleTo(history));
      source->setCurrentIndex(source->findText("The whole line"));
      QTRY_VERIFY(history->Settled());
      QCOMPARE(history->Model()->rowCount(), 1);
      QCOMPARE(history->Model()->Row(0)->Serial, std::string("SN-L1"));

      // The server goes away: a message, and the window goes on.
      if (!support::TLineServer::CanStop()) {
        // QSKIP returns from the function, so the callback is removed here as well as at the end.
        recorder.SetCommitted(nullptr);
        QSKIP("the rest crashes the test server, which this program cannot");
      }
      support::TLineServer::Crash();
      form.findChild<QPushButton*>("TestNewButton")->click();
      QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Line database: unreachable since "), 10000);
      // The source is still the whole line, so this read goes to the server that is down. The
      // longer limit leaves room for the connection attempt to fail.
      history->Refresh();
      QTRY_VERIFY_WITH_TIMEOUT(history->Settled(), 20000);
      QVERIFY2(history->findChild<QLabel*>("HistoryMessage")
                   ->text()
                   .startsWith("The whole line: the records cannot be read: "),
               qPrintable(history->findChild<QLabel*>("HistoryMessage")->text()));
      support::TLineServer::Start();
      // No run or click comes in between: the uploader reconnects by its own retries and sends the
      // run made while the server was away.
      QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Line database: up to date"), 10000);
    }
    recorder.SetCommitted(nullptr);
  }

  void historyOfAFileThatCannotBeRead() {
    support::TTempDir dir;
    const std::string path = dir.File("records.sqlite");
    std::ofstream(path) << std::string(5000, 'x');
    // The window is given a name and a function that opens the records, so it can be tested
    // without a form or recorder. The name returns as the start of the error message.
    station::THistoryWindow history({{"This station", [path]() -> std::unique_ptr<station::TDatabase> {
                                        return station::OpenRecordsForReading(path);
                                      }}});
    // Nothing asks for a refresh: the window loads by itself once built, and a failed read must
    // settle too.
    QTRY_VERIFY(history.Settled());
    QCOMPARE(history.Model()->rowCount(), 0);
    QVERIFY(
        history.findChild<QLabel*>("HistoryMessage")->text().startsWith("This station: the records cannot be read: "));
  }
};

// Supplies main() with the application object and runs the private slots as tests. The include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRecordsWindow)
#include "tst_records_window.moc"
