// The bench panel offscreen, driven by its controls' names as an operator
// would: slots, cable, scenarios, faults and what it shows; and the station
// meeting what is set there, between runs and during one.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>
#include <functional>

#include "SimBench.h"
#include "StationFixture.h"
#include "devices/TorvelApi.h"
#include "window/BenchControl.h"
#include "window/LogView.h"
#include "window/MainForm.h"

using station::TMainForm;

namespace {

// A missing name or a control of another type aborts the whole test program with the name in the
// message, so callers use the result without a null check.
template <typename T>
T* Find(QWidget* panel, const char* name) {
  T* control = panel->findChild<T*>(name);
  if (!control) qFatal("the bench panel has no control named %s", name);
  return control;
}

void Click(QWidget* panel, const char* button) { QTest::mouseClick(Find<QPushButton>(panel, button), Qt::LeftButton); }

// Replaces the whole text at once instead of sending key strokes, so QLineEdit emits textChanged
// but not textEdited.
void Type(QWidget* panel, const char* edit, const QString& text) { Find<QLineEdit>(panel, edit)->setText(text); }

// One entry per line shown. Comparing the whole list therefore also proves that no other fault is
// listed.
QStringList Summary(QWidget* panel) { return Find<QPlainTextEdit>(panel, "FaultSummary")->toPlainText().split('\n'); }

// The row is a position in the table, not a slot number: with slots 0, 1 and 5 plugged, slot 5 is
// row 2. Each cell must hold an item.
QStringList TableRow(QWidget* panel, int row) {
  auto* table = Find<QTableWidget>(panel, "SlotTable");
  QStringList cells;
  for (int column = 0; column < table->columnCount(); ++column) cells << table->item(row, column)->text();
  return cells;
}

using TOperate = std::function<void(QWidget*)>;

}  // namespace

// The bench is shared by the whole process, so each test starts from the default bench and builds
// its own panel or main form. Tests check both what the controls show and what the simulator
// reports.
class TestBenchPanel : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> MakePanel() {
    std::unique_ptr<QWidget> panel(station::CreateBenchPanel());
    panel->show();
    return panel;
  }

 private slots:
  // Qt Test calls this before each test function and before each data row of faults, so no fault
  // carries over to the next row.
  void init() { sim::ResetToDefault(); }
  // A worker still running could call into the bench after the next init has reset it. The test
  // fails if any remains after the helper's time limit.
  void cleanup() { QVERIFY(support::WaitForWorkersToEnd()); }

  void showsTheDefaultBench() {
    auto panel = MakePanel();
    QCOMPARE(Find<QTableWidget>(panel.get(), "SlotTable")->rowCount(), 2);
    QCOMPARE(TableRow(panel.get(), 0), (QStringList{"0", "0x800F", "reference", "8 KiB"}));
    QCOMPARE(TableRow(panel.get(), 1), (QStringList{"1", "0x800C", "test board", "128 KiB"}));
    QCOMPARE(Summary(panel.get()), QStringList{"no faults"});
    QVERIFY(Find<QCheckBox>(panel.get(), "CableConnected")->isChecked());
  }

  // Covers a full round: the plug adds a third row, the unplug brings the table back to two, and
  // the reset restores slot 0 and removes the board added in slot 2.
  void plugsUnplugsAndResets() {
    auto panel = MakePanel();
    Find<QSpinBox>(panel.get(), "PlugSlot")->setValue(2);
    Find<QComboBox>(panel.get(), "PlugPid")->setCurrentText("0x800D");
    Find<QSpinBox>(panel.get(), "PlugFifoKiB")->setValue(16);
    Click(panel.get(), "PlugButton");
    QCOMPARE(TableRow(panel.get(), 2), (QStringList{"2", "0x800D", "test board", "16 KiB"}));
    Find<QSpinBox>(panel.get(), "PlugSlot")->setValue(0);
    Click(panel.get(), "UnplugButton");
    QVERIFY(!sim::IsPresent(0));
    QCOMPARE(Find<QTableWidget>(panel.get(), "SlotTable")->rowCount(), 2);
    Click(panel.get(), "ResetButton");
    QCOMPARE(TableRow(panel.get(), 0), (QStringList{"0", "0x800F", "reference", "8 KiB"}));
    QVERIFY(!sim::IsPresent(2));
  }

  void plugsAReferenceBoard() {
    auto panel = MakePanel();
    Find<QSpinBox>(panel.get(), "PlugSlot")->setValue(5);
    Find<QComboBox>(panel.get(), "PlugPid")->setCurrentText("0x1234");
    Find<QCheckBox>(panel.get(), "PlugReference")->setChecked(true);
    Click(panel.get(), "PlugButton");
    // The FIFO size was not set here, so 8 KiB is the value the panel starts with.
    QCOMPARE(TableRow(panel.get(), 2), (QStringList{"5", "0x1234", "reference", "8 KiB"}));
  }

  void connectsAndDisconnectsTheCable() {
    auto panel = MakePanel();
    auto* cable = Find<QCheckBox>(panel.get(), "CableConnected");
    QTest::mouseClick(cable, Qt::LeftButton);
    // The pair (-1, -1) is how the simulator reports no cable; ticking the box again joins slots 0
    // and 1.
    QCOMPARE(sim::Cable(), std::make_pair(-1, -1));
    QVERIFY(Summary(panel.get()).contains("no cable"));
    QTest::mouseClick(cable, Qt::LeftButton);
    QCOMPARE(sim::Cable(), std::make_pair(0, 1));
  }

  void setsUpAScenario() {
    auto panel = MakePanel();
    auto* box = Find<QComboBox>(panel.get(), "ScenarioBox");
    QCOMPARE(box->count(), static_cast<int>(station::BenchScenarios().size()));
    box->setCurrentText("wrong-pid");
    Click(panel.get(), "ApplyScenario");
    // The scenario keeps PID 0x800C but gives the board 8 KiB, where the default bench has 128
    // KiB.
    QCOMPARE(TableRow(panel.get(), 1), (QStringList{"1", "0x800C", "test board", "8 KiB"}));
  }

  // Each row pairs an action on the panel with the exact summary line it must produce. The actions
  // leave the fault slot alone, so the expected "slot 1" also checks the panel's initial choice.
  void faults_data() {
    QTest::addColumn<TOperate>("operate");
    QTest::addColumn<QString>("shown");
    auto row = [](const char* name, TOperate operate, const char* shown) {
      QTest::newRow(name) << operate << QString(shown);
    };
    // Masks are typed as hex without leading zeros and shown padded: "100" appears as 00000100.
    row(
        "lines read stuck",
        [](QWidget* p) {
          Type(p, "ReadStuckHigh", "100");
          Click(p, "SetReadStuck");
        },
        "slot 1: reads stuck high: 00000100");
    row(
        "lines driven stuck",
        [](QWidget* p) {
          Type(p, "DriveStuckLow", "1");
          Click(p, "SetDriveStuck");
        },
        "slot 1: drives stuck low: 00000001");
    row(
        "corrupted word",
        [](QWidget* p) {
          Type(p, "CorruptWord", "4000");
          Type(p, "CorruptMask", "1");
          Click(p, "AddCorruptWord");
        },
        "slot 1: received word 4000 XOR 0001");
    row(
        "stream bits stuck",
        [](QWidget* p) {
          Type(p, "StreamStuckHigh", "0100");
          Click(p, "SetStreamStuck");
        },
        "slot 1: stream bits stuck high: 0100");
    // Nothing is typed in this row or the next two, so the limits, counts and delays expected are
    // the panel's initial values; changing those defaults breaks these rows.
    row(
        "short receives", [](QWidget* p) { Click(p, "SetShortReceive"); },
        "slot 1: short receives: at most 8192 bytes, 1 more calls");
    row(
        "receives over-report", [](QWidget* p) { Click(p, "SetOverReported"); },
        "slot 1: receives report 4 bytes more than they moved");
    row(
        "slow calls", [](QWidget* p) { Click(p, "SetSlowCalls"); }, "slot 1: frame calls take 5 ms");
    row(
        "unplugged on a call",
        [](QWidget* p) {
          Find<QComboBox>(p, "UnplugOp")->setCurrentText("DIO_WriteAll");
          Find<QSpinBox>(p, "UnplugCall")->setValue(3);
          Click(p, "SetUnplugOnCall");
        },
        "slot 1: unplugged on DIO_WriteAll call 3 from now");
    // Only the operation is chosen: code 31 and the single failure come from the panel's initial
    // values.
    row(
        "failing call",
        [](QWidget* p) {
          Find<QComboBox>(p, "FailOp")->setCurrentText("DIO_ConfigureEx");
          Click(p, "SetFailCall");
        },
        "slot 1: DIO_ConfigureEx fails with 31, 1 times");
    row(
        "stalled stream", [](QWidget* p) { QTest::mouseClick(Find<QCheckBox>(p, "Stalled"), Qt::LeftButton); },
        "slot 1: stream stalled");
  }

  void faults() {
    QFETCH(TOperate, operate);
    QFETCH(QString, shown);
    auto panel = MakePanel();
    operate(panel.get());
    QCOMPARE(Summary(panel.get()), QStringList{shown});
    // Checks the simulator itself, not just the panel's text. Index 1 is the second board on the
    // default bench, the one in slot 1.
    QCOMPARE(sim::Slots()[1].Faults.size(), size_t{1});
    Click(panel.get(), "ClearFaults");
    QCOMPARE(Summary(panel.get()), QStringList{"no faults"});
  }

  void failingCallTakesEffectAtOnce() {
    auto panel = MakePanel();
    Find<QComboBox>(panel.get(), "FailOp")->setCurrentText("DIO_WriteAll");
    Find<QSpinBox>(panel.get(), "FailCode")->setValue(5);
    Click(panel.get(), "SetFailCall");
    uint32_t word = 0;
    QCOMPARE(DIO_WriteAll(1, &word), 5u);
    // The fault was set for one failure, so the first call uses it up and the second succeeds.
    QCOMPARE(DIO_WriteAll(1, &word), 0u);
  }

  void showsTheLastLibraryCalls() {
    auto panel = MakePanel();
    // Cleared after the panel is built, because the trace text is compared whole and earlier calls
    // would show up in it.
    sim::ClearTrace();
    GetDevices();
    // The result has bits 0 and 1 set, matching the boards in slots 0 and 1. The retry gives the
    // panel time to refresh.
    QTRY_COMPARE(Find<QPlainTextEdit>(panel.get(), "TraceView")->toPlainText(), QString("GetDevices() = 0x00000003"));
  }

  // From the station's window, as the operator would.
  void stationFollowsTheBenchOnItsNextTick() {
    // This test runs on real time; the QTRY checks keep the event loop turning until the station's
    // next detection notices the change.
    station::TSteadyClock clock;
    TMainForm form(clock);
    form.show();
    auto* testLabel = form.findChild<QLabel*>("DetTestLabel");
    QTRY_COMPARE(testLabel->text(), QString("FOUND @ 1"));
    // Without a verdict to begin with, the empty PassFailLabel checked below would prove nothing.
    form.Station().Banner.SetStatus(station::tsPassed);  // a verdict on the banner
    QTest::mouseClick(form.findChild<QPushButton*>("SimulatedBench"), Qt::LeftButton);
    QWidget* panel = form.BenchPanel();
    QVERIFY(panel && panel->isVisible());
    Find<QSpinBox>(panel, "PlugSlot")->setValue(1);
    Click(panel, "UnplugButton");
    QTRY_COMPARE(testLabel->text(), QString("(none found)"));
    QCOMPARE(form.findChild<QLabel*>("PassFailLabel")->text(), QString());
    QVERIFY(!form.findChild<QPushButton*>("TestNewButton")->isEnabled());
  }

  // The click on TestNewButton returns only when the run is over, so the fault is queued
  // beforehand. The zero-delay timer fires when the run processes events, which puts the stall
  // inside the run. The virtual clock lets the lock-up limit pass without waiting for it in real
  // time.
  void runMeetsAFaultSetDuringIt() {
    support::TVirtualClock clock;
    TMainForm form(clock);
    form.show();
    QTRY_VERIFY(form.Station().Detection.LastDetectState == 3);
    form.OpenBenchPanel();
    QWidget* panel = form.BenchPanel();
    auto* tests = form.findChild<QListWidget*>("TestsList");
    tests->setCurrentRow(0);
    QTest::mouseClick(form.findChild<QPushButton*>("AddButton"), Qt::LeftButton);
    // The operator stalls the reference board's stream while the run goes on.
    QTimer::singleShot(0, panel, [panel] {
      // Faults go to the slot selected here, which starts at 1; the reference board is in slot 0.
      Find<QSpinBox>(panel, "FaultSlot")->setValue(0);
      QTest::mouseClick(Find<QCheckBox>(panel, "Stalled"), Qt::LeftButton);
    });
    QTest::mouseClick(form.findChild<QPushButton*>("TestNewButton"), Qt::LeftButton);
    // Brings the view up to date before its text is read, rather than relying on a repaint having
    // happened.
    form.ResultView()->Refresh();
    const QStringList lines = form.ResultView()->Text().split('\n');
    QVERIFY(lines.contains("DIO read thread locked up on REFERENCE board."));
    QCOMPARE(form.findChild<QLabel*>("PassFailLabel")->text(), QString("FAIL"));
  }

  // Plugging into an occupied slot replaces its board. The new one keeps PID 0x800C, for which the
  // station expects 128 kB, but has 8 KiB, so the FIFO check measures 8 and warns.
  void wrongPidShowsTheFifoWarning() {
    support::TVirtualClock clock;
    TMainForm form(clock);
    form.show();
    form.OpenBenchPanel();
    QWidget* panel = form.BenchPanel();
    Find<QSpinBox>(panel, "PlugSlot")->setValue(1);
    Find<QComboBox>(panel, "PlugPid")->setCurrentText("0x800C");
    Find<QSpinBox>(panel, "PlugFifoKiB")->setValue(8);
    Click(panel, "PlugButton");
    QTRY_VERIFY(form.Station().Detection.LastDetectState == 3);
    form.findChild<QCheckBox*>("CheckFifoSize")->setChecked(true);
    QTest::mouseClick(form.findChild<QPushButton*>("TestNewButton"), Qt::LeftButton);
    form.ResultView()->Refresh();
    QVERIFY(form.ResultView()->Text().split('\n').contains(
        "Board under test FIFO: 8kB measured, expected 128kB from PID."));
  }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestBenchPanel)
#include "tst_benchpanel.moc"
