// The window offscreen: controls found by their names, the caption, the
// detection tick, the FIFO-clear buttons, the test lists and a whole run
// driven as an operator would.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QClipboard>
#include <QStyleOptionButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <map>
#ifdef _WIN32
#include <windows.h>
#endif

#include "SimBench.h"
#include "StationFixture.h"
#include "app/CommandLine.h"
#include "devices/DeviceStatusRoute.h"
#include "platform/Clock.h"
#include "records/PostgresDatabase.h"
#include "window/BenchControl.h"
#include "window/LogView.h"
#include "window/LogWrap.h"
#include "window/MainForm.h"

using station::TMainForm;

// A named bench and what the scripted run shows on it: its exit code and
// lines of the result log (or the detection line).
struct TBenchCase {
  // Doubles as the name of the data row, and must be spelled as in station::BenchScenarios, which
  // everyBenchHasACase compares it with.
  const char* Bench;
  // What RunHeadless returns: 0 for a pass, 1 for a failed run or for a bench whose boards were
  // not both found.
  int ExitCode;
  // Each entry must equal a whole line of the log, leading blanks and tabs included. Their order
  // does not matter, and the log may hold other lines.
  QStringList Lines;
};

// The table is built at the first call and shared by benchScenarios_data and everyBenchHasACase.
// Keep it in the order of station::BenchScenarios, because the two are compared as lists; a bench
// added there needs an entry at the same place here.
const std::vector<TBenchCase>& BenchCases() {
  static const std::vector<TBenchCase> kCases{
      {"default", 0, {"Overall: PASS", "Fast DIO: PASS", "FIFO sizes match."}},
      {"no-reference", 1, {"Detection: reference board (not found), board under test FOUND @ 1"}},
      {"no-board-under-test", 1, {"Detection: reference board FOUND @ 0, board under test (none found)"}},
      {"two-boards-under-test", 1, {"Detection: reference board FOUND @ 0, board under test (too many found)"}},
      {"board-800D",
       0,
       {"Overall: PASS", "Test 2 => Reference board writing to test board (1MHz clock source).", "FIFO sizes match."}},
      {"board-800E",
       0,
       {"Overall: PASS", "Test 0 => Test board writing to reference board (1MHz clock source).", "FIFO sizes match."}},
      {"no-cable",
       1,
       {"Overall: FAIL", "Skipping fast DIO because of previous failures.",
        "No data came back from REFERENCE board within 4 seconds; 0 of 263 frames read back."}},
      {"stuck-line", 1, {"Overall: FAIL", "Bits that may be stuck high: 00000100"}},
      {"corrupted-word",
       1,
       {"Overall: FAIL", "\tMismatch @ 4000: 0001 <> 0000", "\tBits that may be stuck high: 0001"}},
      {"short-receive", 0, {"Overall: PASS", "    Bytes Remaining to transfer: 24576"}},
      {"stalled-reader",
       1,
       {"Overall: FAIL", "DIO read thread locked up on REFERENCE board.", "PLEASE UNPLUG. The test can't continue."}},
      {"unplugged-in-slow-dio", 1, {"Overall: FAIL", "DISCONNECTION:", "Board under test disconnected."}},
      {"wrong-pid", 0, {"Overall: PASS", "Board under test FIFO: 8kB measured, expected 128kB from PID."}},
  };
  return kCases;
}

// Wine's ntdll exports its version; Windows' does not.
bool RunningUnderWine() {
#ifdef _WIN32
  // GetModuleHandleW takes no reference on the module, so there is nothing to release.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// Most tests build a window of their own with MakeForm, find its controls by object name and act
// on them with real mouse and key events. Detection needs the event loop: the QTRY macros keep it
// turning so that the CheckTime timer can fire.
class TestMainForm : public QObject {
  Q_OBJECT

 private:
  // The window is shown, since visibility, focus and laid-out geometry mean little on a hidden
  // one. The caller owns it, and it is gone at the end of the test.
  std::unique_ptr<TMainForm> MakeForm() {
    auto form = std::make_unique<TMainForm>(Clock_);
    form->show();
    return form;
  }
  // Real time, for the tests that wait on real ticks; benchScenarios brings a virtual clock
  // instead. As a member it outlives each window that refers to it.
  station::TSteadyClock Clock_;

 private slots:
  // Undoes what a test or row did to the simulated bench, such as unplugging a board or making a
  // bit stick, before the next one starts.
  void init() { sim::ResetToDefault(); }

  // One row for each control. Geometry is relative to the parent named in the row, so moving a
  // control to another parent changes its numbers even if it stays put on the screen.
  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");  // null: not fixed by the layout
    QTest::addColumn<QString>("text");
    // A default QRect has zero width and height, which is what isNull tests for; controls() then
    // skips the geometry check.
    const QRect any;
    auto row = [&](const char* name, const char* kind, const char* parent, QRect geometry, const char* text) {
      QTest::newRow(name) << name << kind << parent << geometry << text;
    };
    // The three columns fill the window: 297 for this panel, 488 for ResultMemo and 1079 - 785 =
    // 294 for Memo1 add up to the 1079 that initialValues expects.
    row("Panel1", "QFrame", "MainForm", {0, 0, 297, 559}, "");
    row("DetectGroup", "QGroupBox", "Panel1", {0, 0, 297, 81}, "Detection");
    row("Label1", "QLabel", "DetectGroup", any, "Reference Board");
    // Until the first detection tick the label shows its own name; tickDetectsBoardsAndUnplugging
    // covers what replaces it.
    row("DetRefLabel", "QLabel", "DetectGroup", any, "DetRefLabel");
    row("Label2", "QLabel", "DetectGroup", any, "Test Board");
    row("DetTestLabel", "QLabel", "DetectGroup", any, "DetTestLabel");
    // The panel is stacked without gaps: the detection group ends at 81, this label at 81 + 24 =
    // 105, and BlurbPanel at 105 + 454 = 559, the height of the window.
    row("PassFailLabel", "QLabel", "Panel1", {0, 81, 297, 24}, "");
    row("BlurbPanel", "QFrame", "Panel1", {0, 105, 297, 454}, "");
    // A margin of 8 on each side of BlurbPanel: 297 - 16 = 281 wide and 454 - 16 = 438 high.
    row("BlurbLabel", "QLabel", "BlurbPanel", {8, 8, 281, 438},
        "Plug in the reference board and a board to test, connect them with a 1:1 cable, and click one of the "
        "Test buttons.");
    row("Label6", "QLabel", "BlurbPanel", any, "available tests");
    row("TestsList", "QListWidget", "BlurbPanel", {0, 16, 65, 65}, "");
    row("AddButton", "QPushButton", "BlurbPanel", {72, 16, 33, 25}, ">");
    row("SubButton", "QPushButton", "BlurbPanel", {72, 48, 33, 25}, "<");
    row("Label5", "QLabel", "BlurbPanel", any, "execute order");
    row("RunList", "QListWidget", "BlurbPanel", {112, 16, 65, 65}, "");
    row("VerboseLog", "QCheckBox", "BlurbPanel", {192, 80, 105, 17}, "VerboseLog");
    row("TrackBar1", "QSlider", "BlurbPanel", {0, 104, 145, 25}, "");
    row("Label4", "QLabel", "BlurbPanel", any, "1 MHz");
    row("Label3", "QLabel", "BlurbPanel", any, "Test Number To Run");
    row("ClrRefHard", "QPushButton", "BlurbPanel", {8, 344, 78, 25}, "Clear Ref Hard");
    row("ClrUUTHard", "QPushButton", "BlurbPanel", {88, 344, 97, 25}, "Clear UUT Hard");
    row("ClearRefFIFO", "QPushButton", "BlurbPanel", {8, 376, 78, 25}, "Clear Ref FIFO");
    row("ClearUutFIFO", "QPushButton", "BlurbPanel", {88, 376, 97, 25}, "Clear UUT FIFO");
    // This and the next five controls lie over BlurbPanel but belong to Panel1, so their y counts
    // from the top of Panel1: 192 here is 192 - 105 = 87 within BlurbPanel.
    row("TestNewButton", "QPushButton", "Panel1", {0, 192, 177, 17}, "Run all steps in listed sequence");
    row("CheckFifoSize", "QCheckBox", "Panel1", {192, 120, 105, 17}, "CheckFifoSize");
    row("CheckDioConfig", "QCheckBox", "Panel1", {192, 136, 105, 17}, "CheckDioConfig");
    row("CheckSlowDio", "QCheckBox", "Panel1", {192, 152, 105, 17}, "Check Slow DIO");
    row("TestNumber", "QSpinBox", "Panel1", {8, 384, 49, 22}, "");
    row("RunSingleTest", "QPushButton", "Panel1", {8, 416, 177, 25}, "RunSingleTest");
    // The namespace is part of the kind, because inherits() compares with the class name in the
    // meta-object, which is the qualified one.
    row("ResultMemo", "station::TLogView", "MainForm", {297, 0, 488, 559}, "");
    // The detail log starts out holding its own name, which is why fifoClearButtons expects
    // "Memo1" as the first line.
    row("Memo1", "station::TLogView", "MainForm", {785, 0, 1079 - 785, 559}, "Memo1");
  }

  // Looks at one control in a fresh window. The text column is compared for labels, buttons, group
  // boxes and logs only; for frames, lists, the slider and the spin box it is not looked at.
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto form = MakeForm();
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QVERIFY(widget->inherits(qPrintable(kind)));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (!geometry.isNull()) QCOMPARE(widget->geometry(), geometry);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
    // Covers push buttons and check boxes alike, both being QAbstractButtons; the check boxes must
    // also start unchecked.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      QCOMPARE(button->text(), text);
      if (auto* box = qobject_cast<QCheckBox*>(widget)) QVERIFY(!box->isChecked());
      QVERIFY(button->isEnabled());
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) QCOMPARE(group->title(), text);
    if (auto* log = qobject_cast<station::TLogView*>(widget)) QCOMPARE(log->Text(), text);
  }

  // Every control's text fits it whole (run at 96 and at 120 dpi).
  void nothingIsClipped() {
    if (RunningUnderWine())
      QSKIP("Wine draws MS Sans Serif with a substitute of other widths (a real Windows PC runs this)");
    auto form = MakeForm();
    // Names are gathered and reported together, so a single run at a given dpi lists every control
    // that is too small.
    QStringList clipped;
    for (auto* button : form->findChildren<QAbstractButton*>()) {
      QStyleOptionButton option;
      // initFrom copies the widget's state, size and font metrics but not its caption, so the text
      // is filled in by hand.
      option.initFrom(button);
      option.text = button->text();
      const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
      // The style says how much room is left for the contents: beside the indicator for a check
      // box, inside the frame for a push button. The whole width of the widget would let clipped
      // texts through.
      const QRect room = button->style()->subElementRect(
          box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
      if (button->fontMetrics().horizontalAdvance(button->text()) > room.width()) clipped << button->objectName();
    }
    // Labels that wrap are left out: their text may run over several rows, so a wide size hint
    // does not mean that it is cut off.
    for (auto* label : form->findChildren<QLabel*>())
      if (!label->wordWrap() && label->sizeHint().width() > label->width()) clipped << label->objectName();
    QVERIFY2(clipped.isEmpty(), qPrintable("clipped: " + clipped.join(", ")));
  }

  void blurbLabelFollowsThePanel() {
    auto form = MakeForm();
    // The resize alone may leave layout work posted; processing events lets it finish before the
    // geometry is read.
    form->resize(1200, 700);
    QCoreApplication::processEvents();
    // Only the height follows the window: 700 - 105 above the panel - 16 of margins = 579. The
    // width stays 281 because the left panel does not grow.
    QCOMPARE(form->findChild<QLabel*>("BlurbLabel")->geometry(), QRect(8, 8, 281, 700 - 105 - 16));
  }

  // The rows pin down the wrapping rules: break at a blank and drop that blank, cut a word only if
  // it cannot fit a row by itself, keep the indent, and expand tabs before measuring.
  void wrapRows_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("fits") << "Streaming Size: 65536 words" << 40 << QStringList{"Streaming Size: 65536 words"};
    // The first row comes to 61 characters. The next word would take it to 68, over the 62
    // allowed, so the break falls at the blank before it.
    QTest::newRow("at a word") << "Test 3 => Reference board (1MHz clock source) writing to test board." << 62
                               << QStringList{"Test 3 => Reference board (1MHz clock source) writing to test",
                                              "board."};
    // The word fills all 4 columns and the blank would be the fifth. It is swallowed by the break
    // and does not open the next row.
    QTest::newRow("space right at the edge") << "abcd efgh" << 4 << QStringList{"abcd", "efgh"};
    QTest::newRow("word longer than a row") << "abcdefghij" << 4 << QStringList{"abcd", "efgh", "ij"};
    // Breaking at the indent would give a row of blanks, so the word is cut instead: 4 blanks and
    // "Stream" make 10, "Frame read" makes 10, and the rest follows.
    QTest::newRow("indent is not a word break")
        << "    StreamFrame read 32768" << 10 << QStringList{"    Stream", "Frame read", "32768"};
    QTest::newRow("tab to column 8") << "\tMismatch @ 4000: 0001 <> 0000" << 80
                                     << QStringList{"        Mismatch @ 4000: 0001 <> 0000"};
    // An empty line still takes one row; with an empty list, blank lines would vanish from the
    // log.
    QTest::newRow("empty") << "" << 10 << QStringList{""};
  }

  void wrapRows() {
    QFETCH(QString, line);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);
    QCOMPARE(station::WrapRows(line, columns), rows);
  }

  // Works on a log view without the main window: ten lines, a drag, a Shift-click, and the two
  // keyboard shortcuts. Selection goes by whole lines, so the x of 20 has no effect on the text.
  void selectedLinesAreCopied() {
    station::TResultLog log;
    for (int i = 0; i < 10; ++i) log.AddResultLine("line " + std::to_string(i));
    station::TLogView view(log.Lines(), nullptr);
    view.resize(300, 250);
    view.show();
    view.Refresh();
    // The mouse positions below are worked out from the view as laid out on screen, so it has to
    // be exposed and painted first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.repaint();
    // Finds a line by asking the view at each pixel from the top, so the test holds for any font
    // height. The 2 added pixels put the click inside the line and not on its edge; -1 means the
    // line is not in view.
    auto yOf = [&](int line) {
      for (int y = 0; y < view.viewport()->height(); ++y)
        if (view.LineAt(y) == line) return y + 2;
      return -1;
    };
    QWidget* area = view.viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(20, yOf(2)));
    QTest::mouseMove(area, QPoint(20, yOf(4)));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(20, yOf(4)));
    QCOMPARE(view.SelectedText(), QString("line 2\nline 3\nline 4"));
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, yOf(6)));
    QCOMPARE(view.SelectedText(), QString("line 2\nline 3\nline 4\nline 5\nline 6"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), view.SelectedText());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.SelectedText(), view.Text());
  }

  // The state of a window nobody has touched, which the other tests take as their starting point.
  void initialValues() {
    auto form = MakeForm();
    auto* tests = form->findChild<QListWidget*>("TestsList");
    QCOMPARE(tests->count(), 4);
    for (int i = 0; i < 4; ++i) QCOMPARE(tests->item(i)->text(), QString("Test %1").arg(i));
    // Sorting is what puts a test back in its place when it leaves the run list, as
    // listMovesGiveRunOrder checks.
    QVERIFY(tests->isSortingEnabled());
    QCOMPARE(form->findChild<QListWidget*>("RunList")->count(), 0);
    auto* clock = form->findChild<QSlider*>("TrackBar1");
    // The lowest setting, 1, is also the initial one and agrees with the "1 MHz" that Label4
    // starts with.
    QCOMPARE(clock->minimum(), 1);
    QCOMPARE(clock->maximum(), 40);
    QCOMPARE(clock->value(), 1);
    QCOMPARE(clock->tickPosition(), QSlider::TicksBelow);
    auto* number = form->findChild<QSpinBox*>("TestNumber");
    QCOMPARE(number->minimum(), 0);
    // The range 0 to 3 matches the four entries of TestsList; a fifth test would need both
    // changed.
    QCOMPARE(number->maximum(), 3);
    QCOMPARE(number->value(), 0);
    auto* timer = form->findChild<QTimer*>("CheckTime");
    // Detection runs off this timer, ten times a second, so it must be active from the start.
    // Tests that count device calls stop it by its name.
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isActive());
    QCOMPARE(form->size(), QSize(1079, 559));
    QCOMPARE(form->Station().Banner.BannerState(), station::tsIdle);
    QVERIFY(form->Station().ResultLog.Lines().Count() == 0);
#ifdef STATION_SIMULATED_BENCH
    // This button is looked for only when the build defines STATION_SIMULATED_BENCH; other builds
    // need not have it.
    QVERIFY(form->findChild<QPushButton*>("SimulatedBench")->text().startsWith("Simulated bench"));
#endif
  }

  // The display name belongs to the application, not to a window, so an earlier test's window may
  // have left its caption there. SetUpApplication puts the short name back, and the next window
  // replaces it with its full caption.
  void applicationTitleIsPellory5BeforeTheWindow() {
    station::SetUpApplication(*qApp);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Pellory5"));
    auto form = MakeForm();
    QCOMPARE(QGuiApplication::applicationDisplayName(), form->windowTitle());
  }

  void captionCarriesVersion() {
    auto form = MakeForm();
    // The version comes from the build's STATION_TEST_VERSION, so a new version needs no change
    // here. fromUtf8 is needed for the dash, which is not ASCII.
    const QString caption = QString::fromUtf8("Nimbrel Fast Production Test, Quorin5 \u2014 v") + STATION_TEST_VERSION;
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(QGuiApplication::applicationDisplayName(), caption);
  }

  void tickDetectsBoardsAndUnplugging() {
    auto form = MakeForm();
    auto* ref = form->findChild<QLabel*>("DetRefLabel");
    auto* test = form->findChild<QLabel*>("DetTestLabel");
    auto* run = form->findChild<QPushButton*>("TestNewButton");
    // Waits while the event loop runs and CheckTime fires. Once the reference board shows, the
    // other label and the button are checked without a further wait.
    QTRY_COMPARE(ref->text(), QString("FOUND @ 0"));
    QCOMPARE(test->text(), QString("FOUND @ 1"));
    QVERIFY(run->isEnabled());
    QTRY_COMPARE(form->ResultView()->Text().count('\n'), 4);  // the descriptions
    // Takes away the board at index 1, the one under test. A later tick must notice it without any
    // click.
    sim::Unplug(1);
    QTRY_COMPARE(test->text(), QString("(none found)"));
    QVERIFY(!run->isEnabled());
    // Losing a board disables the run of all steps but leaves the single test available.
    QVERIFY(form->findChild<QPushButton*>("RunSingleTest")->isEnabled());
  }

  // The call column shows the difference between the two kinds of button: the first argument is
  // the board's index, and the second is 1 for the plain clear and 0 for the hard one.
  void fifoClearButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("call");
    QTest::newRow("ref") << "ClearRefFIFO" << true << "Clearing Reference Board (0) FIFO"
                         << "TORVEL_ClearFIFO(0, 1) = 0";
    QTest::newRow("uut") << "ClearUutFIFO" << true << "Clearing Board Under Test (1) FIFO"
                         << "TORVEL_ClearFIFO(1, 1) = 0";
    QTest::newRow("ref hard") << "ClrRefHard" << true << "Clearing Reference Board (0) FIFO HARD"
                              << "TORVEL_ClearFIFO(0, 0) = 0";
    QTest::newRow("uut hard") << "ClrUUTHard" << true << "Clearing Board Under Test (1) FIFO HARD"
                              << "TORVEL_ClearFIFO(1, 0) = 0";
    QTest::newRow("absent ref") << "ClearRefFIFO" << false << ""
                                << "";
  }

  // Checks both ends of a click: the line in the detail log and the exact call that reached the
  // simulated library. With no board present there must be neither.
  void fifoClearButtons() {
    QFETCH(QString, button);
    QFETCH(bool, present);
    QFETCH(QString, line);
    QFETCH(QString, call);
    // Replaces the default bench that init has just set up, for the row in which no board is there
    // to clear.
    if (!present) sim::Reset();
    auto form = MakeForm();
    QTRY_VERIFY(form->Station().Detection.LastDetectState != 4);
    // With the timer stopped, detection can add no calls of its own. The trace is cleared after
    // that, so whatever it holds later comes from the click.
    form->findChild<QTimer*>("CheckTime")->stop();
    sim::ClearTrace();
    QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
    // Refreshes the view by hand, so that the text is up to date without waiting for the window to
    // do it.
    form->DetailView()->Refresh();
    QCOMPARE(form->DetailView()->Text(), present ? "Memo1\n" + line : QString("Memo1"));
    const auto trace = sim::TraceLines();
    QCOMPARE(trace.size(), present ? size_t{1} : size_t{0});
    if (present) QCOMPARE(QString::fromStdString(trace[0]), call);
  }

  // The run list keeps the order in which tests were added, while the list of available tests
  // stays sorted. The first gives the order of execution, so the two must not be treated alike.
  void listMovesGiveRunOrder() {
    auto form = MakeForm();
    auto* tests = form->findChild<QListWidget*>("TestsList");
    auto* runList = form->findChild<QListWidget*>("RunList");
    auto* add = form->findChild<QPushButton*>("AddButton");
    auto* sub = form->findChild<QPushButton*>("SubButton");
    QTest::mouseClick(add, Qt::LeftButton);  // nothing selected: nothing moves
    QCOMPARE(runList->count(), 0);
    // Row 3 is Test 3. Taking the last one first makes the added order, 3 then 0, differ from the
    // sorted one.
    tests->setCurrentRow(3);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(tests->currentItem()->text(), QString("Test 0"));  // the first is selected next
    // No row is picked by hand this time: the selection that moved to Test 0 after the first click
    // is what gets added.
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(form->RunListItems(), (std::vector<std::string>{"Test 3", "Test 0"}));
    runList->setCurrentRow(0);
    QTest::mouseClick(sub, Qt::LeftButton);
    QCOMPARE(tests->count(), 3);
    // Tests 1 and 2 stayed behind, so Test 3 comes back as the third entry, index 2.
    QCOMPARE(tests->item(2)->text(), QString("Test 3"));  // back in its numeric place
    QCOMPARE(form->RunListItems(), (std::vector<std::string>{"Test 0"}));
  }

  // What is typed ends up between 0 and 3: 7 becomes 3, -4 becomes 0, and text that is no number
  // gives 0 as well.
  void testNumberIsBroughtIntoRange_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::newRow("in range") << "2" << 2;
    QTest::newRow("too large") << "7" << 3;
    QTest::newRow("negative") << "-4" << 0;
    QTest::newRow("not a number") << "abc" << 0;
  }

  void testNumberIsBroughtIntoRange() {
    QFETCH(QString, typed);
    QFETCH(int, value);
    auto form = MakeForm();
    auto* number = form->findChild<QSpinBox*>("TestNumber");
    // Starts from 1 because no row expects 1; an entry that was simply ignored would therefore
    // fail in each row.
    number->setValue(1);
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, typed);
    QTest::mouseClick(form->findChild<QPushButton*>("AddButton"), Qt::LeftButton);  // focus leaves
    // Ends the edit explicitly, so that the typed text is taken up even where a click on a button
    // does not move the focus.
    number->clearFocus();
    number->interpretText();
    QCOMPARE(number->value(), value);
  }

  // The click does not return until the run is over, so the controls have to be looked at from
  // inside it. A zero timer queued beforehand does this when the run lets events through.
  void controlsAreInertDuringRun() {
    auto form = MakeForm();
    // Both conditions are needed: the button is enabled at first in a new window, so only the
    // detection state shows that the boards have been found.
    QTRY_VERIFY(form->findChild<QPushButton*>("TestNewButton")->isEnabled() &&
                form->Station().Detection.LastDetectState == 3);
    QStringList activeDuringRun;
    QTimer::singleShot(0, form.get(), [&] {
      // Names are collected here and compared after the click, because a failing QCOMPARE would
      // leave only this lambda and the test would go on. Add new controls that must not be used
      // during a run to this list.
      for (const char* name : {"TestNewButton", "RunSingleTest", "TrackBar1", "TestsList", "RunList", "AddButton",
                               "SubButton", "ClrRefHard", "ClrUUTHard", "ClearRefFIFO", "ClearUutFIFO", "TestNumber"})
        if (form->findChild<QWidget*>(name)->isEnabled()) activeDuringRun << name;
      if (form->findChild<QTimer*>("CheckTime")->isActive()) activeDuringRun << "CheckTime";
    });
    QTest::mouseClick(form->findChild<QPushButton*>("TestNewButton"), Qt::LeftButton);
    QCOMPARE(activeDuringRun, QStringList());
    // From here on the run has ended: the controls and the timer must be back, or the window could
    // not be used for a second run.
    QVERIFY(form->findChild<QSlider*>("TrackBar1")->isEnabled());
    QVERIFY(form->findChild<QTimer*>("CheckTime")->isActive());
    QCOMPARE(form->findChild<QLabel*>("PassFailLabel")->text(), QString("PASS"));
  }

  // A worker's lines reach the window through its queue even once the
  // window is gone: nothing dangles.
  // The strip at the foot of the left panel says the same as the run's
  // line: which call, on which board, within which limit.
  void deviceStatusStrip_data() {
    using TWhy = station::TDeviceDown::TWhy;
    // The reason travels as a plain int and is cast back in deviceStatusStrip, which spares the
    // enum a registration as a meta type.
    QTest::addColumn<int>("why");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("shown");
    // Nothing is wrong in this row: the expected text is empty, which the test reads as a hidden
    // strip.
    QTest::newRow("up") << int(TWhy::dwUp) << "" << -1 << "";
    QTest::newRow("call past its limit")
        << int(TWhy::dwCallTimedOut) << "DIO_ReadAll" << 1
        << "Host down: did not answer DIO_ReadAll on the board under test within 5 s and was ended";
    QTest::newRow("stuck in process")
        << int(TWhy::dwStuckInProcess) << "DIO_WriteAll" << 0
        << "Device call stuck: the device library has not returned DIO_WriteAll on the REFERENCE board after 5 s: "
           "its driver may be frozen, and nothing frees a call in the station's own process";
  }
  // Feeds a made-up device status to the window through a route and reads what the strip shows.
  // The full text is in the tool tip's first line, so that is what gets compared.
  void deviceStatusStrip() {
    QFETCH(int, why);
    QFETCH(QString, call);
    QFETCH(int, index);
    QFETCH(QString, shown);
    // The limit is given in milliseconds; 5000 here is what the expected texts show as 5 s.
    const auto down =
        station::TDeviceDown::OfCall(static_cast<station::TDeviceDown::TWhy>(why), call.toStdString(), index, 5000);
    const station::TDeviceStatusRoute route{[down] { return down; }, [] { return uint64_t{0}; }};
    station::RouteDeviceStatus(&route);
    auto form = MakeForm();
    // Calls the tick directly instead of waiting for the timer. The strip names boards by their
    // role, so detection must first have settled which index is the reference: index 0 reads as
    // REFERENCE and index 1 as the board under test.
    form->Station().CheckTimeTimer();  // the reference board at 0
    form->ShowDeviceHostStatus();
    auto* strip = form->findChild<QLabel*>("DeviceHostStatus");
    QVERIFY(strip);
    QCOMPARE(strip->isVisible(), !shown.isEmpty());
    // The table holds the short form. "Host down: " is 11 characters long, so mid(11) drops it and
    // the longer opening of the tool tip takes its place; other texts are the same in both.
    if (!shown.isEmpty())
      QCOMPARE(strip->toolTip().section('\n', 0, 0),
               shown.startsWith("Host down: ") ? "Device host down: " + shown.mid(11) : shown);
    station::RouteDeviceStatus(nullptr);
  }

  // Workers share ownership of their context with the window, so a worker that outlasts the window
  // can still queue lines. The test plays that worker by holding a shared pointer of its own.
  void workerLinesAfterTheWindowIsGone() {
    std::shared_ptr<station::TWorkerContext> workers;
    {
      TMainForm form(Clock_);
      workers = form.Station().Workers;
      // No events are processed inside this block, so the line is still in the queue when the
      // window is destroyed.
      workers->LogQueue.Queue("queued while the window lives");
    }
    workers->LogQueue.Queue("queued after");
    QCoreApplication::processEvents();  // the posted flush found no window
    int left = 0;
    workers->LogQueue.Flush([&](const std::string&) { ++left; });
    // One line from before and one from after the window's end: both are still there, so the
    // posted flush neither took them nor reached for a window that was gone.
    QCOMPARE(left, 2);
  }

  // Workers look at the flag in their shared context and not at the check box, so each click has
  // to be carried over, off as well as on.
  void verboseLogIsMirroredForTheWorkers() {
    auto form = MakeForm();
    auto* verbose = form->findChild<QCheckBox*>("VerboseLog");
    QTest::mouseClick(verbose, Qt::LeftButton);
    QVERIFY(form->Station().Workers->VerboseLog);
    QTest::mouseClick(verbose, Qt::LeftButton);
    QVERIFY(!form->Station().Workers->VerboseLog);
  }

  // Every named bench, through the scripted run on the virtual clock: its
  // verdict and the lines that show why.
  void benchScenarios_data() {
    QTest::addColumn<QString>("bench");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    for (const TBenchCase& c : BenchCases()) QTest::newRow(c.Bench) << c.Bench << c.ExitCode << c.Lines;
  }

  // Runs one bench from start to end and looks for the expected lines in the result log. The clock
  // is declared before the window so that it outlives it.
  void benchScenarios() {
    QFETCH(QString, bench);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    support::TVirtualClock clock;
    TMainForm form(clock);
    station::THeadlessOptions options;
    options.Bench = bench;
    QCOMPARE(station::RunHeadless(form, options), exitCode);
    QStringList shown = form.ResultView()->Text().split('\n');
    // The benches with a board missing or one too many never get to an overall verdict. What they
    // show is in the detection labels, put together here in the wording that the table uses.
    shown << "Detection: reference board " + form.findChild<QLabel*>("DetRefLabel")->text() + ", board under test " +
                 form.findChild<QLabel*>("DetTestLabel")->text();
    for (const QString& line : lines) QVERIFY2(shown.contains(line), qPrintable(line));
    // The simulated bench is shared by the whole process, so the workers must have ended before
    // init resets it for the next row. This matters most for the benches where a thread locks up.
    QVERIFY(support::WaitForWorkersToEnd());
  }

  // Fails when a bench is added without a case, when a case names a bench that is gone, and when
  // the two lists differ in order.
  void everyBenchHasACase() {
    QStringList named, tested;
    for (const auto& scenario : station::BenchScenarios()) named << QString::fromStdString(scenario.Name);
    for (const TBenchCase& c : BenchCases()) tested << c.Bench;
    QCOMPARE(tested, named);
  }

  // Outcomes travel as ints, as enums would need registering. An empty message means that the text
  // is not compared, only the outcome.
  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    using station::TCommandLine;
    // Puts the program's name in front, as the parser expects a full argument list.
    auto row = [](const char* name, QStringList arguments, TCommandLine outcome, QString message) {
      QTest::newRow(name) << (QStringList{"station"} + arguments) << static_cast<int>(outcome) << message;
    };
    row("window", {}, TCommandLine::clWindow, "");
    row("headless", {"--headless"}, TCommandLine::clHeadless, "");
    row("version", {"--version"}, TCommandLine::clDone, "station " + station::GetVersionString());
    row("unknown option", {"--frobnicate"}, TCommandLine::clBad, "Unknown option 'frobnicate'.\nSee --help.");
    row("test above 3", {"--tests", "0,4"}, TCommandLine::clBad,
        "--tests takes test numbers 0 to 3, separated by commas, or none; not \"0,4\".");
    row("test twice", {"--tests", "2,2"}, TCommandLine::clBad,
        "--tests lists test 2 twice; a test stands once in the execute order.");
    row("single not a number", {"--single", "x"}, TCommandLine::clBad,
        "--single takes a test number from 0 to 3, not \"x\".");
    row("stray argument", {"now"}, TCommandLine::clBad, "Unexpected argument: now\nSee --help.");
    // These options only set up the station, so the window still opens. The row also covers the
    // --name=value spelling next to the one with a blank.
    row("records set up, window", {"--records", "r.sqlite", "--operator", "Ann", "--station=line-3"},
        TCommandLine::clWindow, "");
    // A serial number alone is enough to ask for the scripted run, without --headless.
    row("serial asks for the scripted run", {"--serial", "SN-1"}, TCommandLine::clHeadless, "");
    row("export", {"--export-records", "w.csv", "--since", "2026-12-01"}, TCommandLine::clExport, "");
    row("export to an unknown kind", {"--export-records", "w.xlsx"}, TCommandLine::clBad,
        "--export-records writes a .csv or a .json file, not \"w.xlsx\".");
    // The shape of the date is right but there is no month 13, so the value is checked as a date
    // and not just as a pattern.
    row("export since a bad date", {"--export-records", "w.json", "--since", "2026-13-01"}, TCommandLine::clBad,
        "--since takes a date as YYYY-MM-DD, not \"2026-13-01\".");
    row("records both ways", {"--records", "r.sqlite", "--no-records"}, TCommandLine::clBad,
        "--records and --no-records ask for opposite things; give one.");
    // The second word has no "=value". Only the refusal is checked, not how it is worded.
    row("line database malformed", {"--line-database", "host=db dbname"}, TCommandLine::clBad, "");
    row("line database with a password", {"--line-database", "host=db password=secret"}, TCommandLine::clBad,
        QString("--line-database: the line database's connection string holds a password; put it in ") +
            station::kPasswordFile +
            ", PGPASSFILE or a service file instead, where other users of this PC cannot read it.");
    row("line database without records", {"--line-database", "service=line", "--no-records"}, TCommandLine::clBad,
        "--line-database sends the runs recorded here; --no-records records none.");
    row("init line database alone", {"--init-line-database"}, TCommandLine::clBad,
        "--init-line-database needs --line-database to say which database.");
    row("init line database", {"--line-database", "service=line", "--init-line-database"}, TCommandLine::clInitLine,
        "");
    // The parser opens the plan file while parsing, as the row with /nowhere.json shows, so rows
    // that should succeed need a real one. QFINDTESTDATA finds it whatever the working directory
    // is.
    const QString plan = QFINDTESTDATA("../../plans/full-test.json");
    row("the line's plan without the line", {"--plan", "line:full-test", "--headless"}, TCommandLine::clBad,
        "--plan: line:full-test is a plan of the line's, and the line's database is not set (--line-database, or the "
        "machine's LineDatabase).");
    row("the line's plan without a name", {"--line-database", "service=line", "--plan", "line:", "--headless"},
        TCommandLine::clBad, "--plan: \"\" cannot be a plan's name (line:NAME names a plan published on the line).");
    // Given side by side on the command line, the two are refused; machineSettings_data has the
    // milder case in which the plan comes from the machine.
    row("the line's plan, narrowed", {"--line-database", "service=line", "--plan", "line:full-test", "--tests", "0"},
        TCommandLine::clBad, "--tests chooses what runs, and so does --plan; give one.");
    row("the line's plan", {"--line-database", "service=line", "--plan", "line:full-test", "--headless"},
        TCommandLine::clHeadless, "");
    row("publish without the line", {"--publish-plan", plan}, TCommandLine::clBad,
        "--publish-plan publishes on the line's database: give --line-database, or set the machine's LineDatabase.");
    row("publish a plan that cannot be read", {"--line-database", "service=line", "--publish-plan", "/nowhere.json"},
        TCommandLine::clBad, "--publish-plan: The plan /nowhere.json cannot be used: there is no such file.");
    row("publish", {"--line-database", "service=line", "--publish-plan", plan, "--badge", "300"},
        TCommandLine::clPublishPlan, "");
  }

  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    station::TAppOptions options;
    QString said;
    QCOMPARE(static_cast<int>(station::ParseCommandLine(arguments, options, said)), outcome);
    if (!message.isEmpty()) QCOMPARE(said, message);
  }

  // The help's opening names the options that leave the window as it is,
  // and each of them does.
  void helpNamesTheOptionsThatOpenTheWindow() {
    station::TAppOptions options;
    QString said;
    QCOMPARE(station::ParseCommandLine({"station", "--help"}, options, said), station::TCommandLine::clDone);
    // Only the part before "Any other" is searched, since an option named further down would not
    // show that the help lists it among those that open the window.
    const QString opening = said.left(said.indexOf("Any other"));
    QVERIFY2(!opening.isEmpty() && !said.contains("Any option asks"), qPrintable(said));
    for (const QString& option :
         QStringList{"--records", "--no-records", "--operator", "--station", "--line-database", "--plan"}) {
      QVERIFY2(opening.contains(option), qPrintable(option));
      QStringList arguments{"station", option};
      // The only option here that stands alone; the others take a value, and any text will do
      // because OnlySetsUpTheStation is not asked to judge it.
      if (option != "--no-records") arguments << "value";
      QVERIFY2(station::OnlySetsUpTheStation(arguments), qPrintable(option));
    }
  }

  // Each setting comes from the command line, else the machine, else its
  // default; a value that cannot be used is named with where it came from.
  void machineSettings_data() {
    // Each row sets at most one machine setting. The expected text is a line of --show-settings,
    // with the name padded to 16 columns and the source in parentheses, or the start of a refusal.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("machineKey");
    QTest::addColumn<QString>("machineValue");
    QTest::addColumn<QString>("shown");  // as --show-settings prints it, or the refusal
    const QString plan = QFINDTESTDATA("../../plans/full-test.json");
    auto row = [](const char* name, QStringList arguments, QString key, QString value, QString shown) {
      QTest::newRow(name) << arguments << key << value << shown;
    };
    row("machine only", {}, "StationName", "line-3", "station         line-3 (machine)");
    row("command line only", {"--station", "bench-9"}, "", "", "station         bench-9 (command line)");
    row("both: the command line wins", {"--station", "bench-9"}, "StationName", "line-3",
        "station         bench-9 (command line)");
    row("neither", {"--station", "bench-9"}, "", "", "sign-out-after  30 minutes (default)");
    row("idle from the machine", {}, "SignOutAfterMinutes", "15", "sign-out-after  15 minutes (machine)");
    // The machine gives a folder and not a file; records.sqlite is added to it.
    row("records folder from the machine", {}, "RecordsFolder", "/srv/records",
        "records         /srv/records/records.sqlite (machine)");
    row("--no-records over the machine's folder", {"--no-records"}, "RecordsFolder", "/srv/records",
        "records         none (command line)");
    row("line from the machine", {}, "LineDatabase", "service=line", "line-database   service=line (machine)");
    row("the line's plan from the machine", {"--line-database", "service=line"}, "Plan", "line:full-test",
        "plan            line:full-test (machine)");
    row("plan from the machine", {}, "Plan", plan, "plan            " + plan + " (machine)");
    // A plan and chosen tests exclude each other, but a machine-wide plan must not stop somebody
    // from choosing tests: it is dropped, and the plan shows as none.
    row("a plan from the machine gives way to chosen tests", {"--tests", "0"}, "Plan", plan,
        "plan            none (default)");
    // The range is 1 minute to 24 hours (24 x 60 = 1440), and 0 is refused like any other value
    // outside it. The refusal says where the setting is kept, so that it can be found.
    row("bad idle from the machine", {}, "SignOutAfterMinutes", "0",
        "The machine's setting SignOutAfterMinutes (HKLM\\test) takes minutes, from 1 to 1440, not \"0\".");
    row("bad line from the machine", {}, "LineDatabase", "host=db password=x",
        "The machine's setting LineDatabase (HKLM\\test): the line database's connection string holds a password");
    row("unreadable plan from the machine", {}, "Plan", "/nowhere/plan.json",
        "The machine's setting Plan (HKLM\\test): The plan /nowhere/plan.json cannot be used: there is no such file.");
  }

  // The settings are handed to the parser directly, so neither the registry nor a system file is
  // touched and the result does not depend on the PC.
  void machineSettings() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, machineKey);
    QFETCH(QString, machineValue);
    QFETCH(QString, shown);
    station::TMachineSettings machine;
    machine.Location = "HKLM\\test";
    // Maps the names used in the rows to the members of `machine`, so a row can set a single one
    // while the others stay without a value. at() throws on a misspelled name instead of passing
    // over it.
    std::map<QString, std::optional<QString>*> keys{{"StationName", &machine.StationName},
                                                    {"LineDatabase", &machine.LineDatabase},
                                                    {"Plan", &machine.Plan},
                                                    {"RecordsFolder", &machine.RecordsFolder},
                                                    {"SignOutAfterMinutes", &machine.SignOutAfterMinutes}};
    if (!machineKey.isEmpty() && !machineValue.isEmpty()) *keys.at(machineKey) = machineValue;
    station::TAppOptions options;
    QString said;
    const auto outcome =
        station::ParseCommandLine(QStringList{"station", "--show-settings"} + arguments, machine, options, said);
    // Refusals are told apart by their opening words. They are compared as a prefix, since the
    // message may go on after the part that the row gives.
    if (shown.startsWith("The machine's setting")) {
      QCOMPARE(outcome, station::TCommandLine::clBad);
      QVERIFY2(said.startsWith(shown), qPrintable(said));
      return;
    }
    QCOMPARE(outcome, station::TCommandLine::clDone);
    QVERIFY2(said.startsWith("Machine settings: HKLM\\test\n"), qPrintable(said));
    // The line feed and the two blanks tie the match to the start of an indented line, so the text
    // cannot match in the middle of another setting.
    QVERIFY2(said.contains("\n  " + shown), qPrintable(said));
  }

  // The settings are read from the machine's own place: the system-wide
  // file here, the registry on Windows.
  void machineSettingsAreReadFromTheSystemFile() {
#ifdef _WIN32
    QSKIP("the registry, not a file");
#endif
    QTemporaryDir dir;
    // Points the system-wide settings at a temporary folder, so the test neither needs rights to
    // the real one nor reads what is in it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path());
    {
      // The block matters: QSettings writes to disk at the latest when it is destroyed, and the
      // file has to be there before ReadMachineSettings looks for it.
      QSettings file(QSettings::NativeFormat, QSettings::SystemScope, "Pellory5", "Station");
      file.setValue("StationName", "line-3");
      file.setValue("SignOutAfterMinutes", "12");
    }
    const station::TMachineSettings machine = station::ReadMachineSettings();
    // Puts the usual Unix folder back before the first comparison, because a failing one returns
    // at once and would leave later tests reading from the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, "/etc/xdg");
    QCOMPARE(machine.StationName.value_or("none"), QString("line-3"));
    QCOMPARE(machine.SignOutAfterMinutes.value_or("none"), QString("12"));
    // A setting that is not in the file must come back without a value, not as an empty text, so
    // that the default can apply.
    QVERIFY(!machine.Plan);
    QCOMPARE(machine.Location, dir.filePath("Pellory5/Station.conf"));
    station::TAppOptions options;
    QString said;
    QCOMPARE(station::ParseCommandLine({"station", "--no-records"}, machine, options, said),
             station::TCommandLine::clWindow);
    // The file holds text; the parser turns it into the station's name and a duration, "12"
    // becoming 12 minutes.
    QCOMPARE(options.Station.StationId, QString("line-3"));
    QCOMPARE(options.Station.SignOutAfter, std::optional(std::chrono::minutes(12)));
  }

  // Options that narrow the run also ask for the scripted one, without --headless. Checks not
  // mentioned stay on.
  void commandLineNarrowsTheRun() {
    station::TAppOptions options;
    QString said;
    QCOMPARE(station::ParseCommandLine({"station", "--tests", "3,0", "--no-fifo", "--verbose", "--bench", "no-cable"},
                                       options, said),
             station::TCommandLine::clHeadless);
    const station::THeadlessOptions& run = options.Run;
    // The order typed is kept: 3,0 gives Test 3 before Test 0, as the execute order in the window
    // would.
    QCOMPARE(run.Tests, (QStringList{"Test 3", "Test 0"}));
    QVERIFY(!run.CheckFifoSize && run.CheckDioConfig && run.CheckSlowDio && run.VerboseLog);
    QCOMPARE(run.Bench, QString("no-cable"));
    // A bench that does not exist is refused while parsing, before any window or run.
    QCOMPARE(station::ParseCommandLine({"station", "--bench", "nope"}, options, said), station::TCommandLine::clBad);
    QVERIFY(said.startsWith("No bench is called \"nope\"."));
  }

  // The README's headless run, as an operator would click it.
  void headlessRun_data() {
    QTest::addColumn<bool>("stuckLine");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("default bench") << false << 0;
    QTest::newRow("stuck line") << true << 1;
  }

  // Runs every step in real time, once on the default bench and once with a bit that sticks, and
  // checks how far each run gets. Most expectations are the same line being present in one row and
  // absent in the other.
  void headlessRun() {
    QFETCH(bool, stuckLine);
    QFETCH(int, exitCode);
    // The mask is the value that the log must name later on, 00000100. It is set before the window
    // exists, so the whole run sees it.
    if (stuckLine) sim::SetReadStuck(1, 0, 0x00000100);
    TMainForm form(Clock_);
    station::THeadlessOptions options;
    QCOMPARE(station::RunHeadless(form, options), exitCode);
    const QStringList lines = form.ResultView()->Text().split('\n');
    // The verdict stands at the head of the log, though it is known only at the end of the run.
    QCOMPARE(lines.first(), QString(exitCode == 0 ? "Overall: PASS" : "Overall: FAIL"));
    QCOMPARE(lines.contains("Write ABC, Read D: PASS"), !stuckLine);
    QCOMPARE(lines.contains("Bits that may be stuck high: 00000100"), stuckLine);
    // The whole job: four streaming tests (skipped after a slow-DIO failure)
    // and the FIFO check, whose lines came through the window's queue.
    QCOMPARE(lines.contains("Fast DIO: PASS"), !stuckLine);
    // The four streaming tests write to each board in two of them, hence 2 here and 2 for the
    // reference board. After a slow DIO failure they are skipped, which leaves none.
    QCOMPARE(lines.count("    Successfully wrote 131072 to board under test."), stuckLine ? 0 : 2);
    QCOMPARE(lines.count("    Successfully wrote 131072 to REFERENCE board."), stuckLine ? 0 : 2);
    // Expected in both rows: a failure in slow DIO skips the streaming tests but not the FIFO
    // check.
    QVERIFY(lines.contains("FIFO sizes match."));
    QCOMPARE(form.findChild<QLabel*>("PassFailLabel")->text(), QString(exitCode == 0 ? "PASS" : "FAIL"));
  }
};

// Qt Test's main, with the application object that the windows need. The include after it brings
// in the moc output for the class above, which Q_OBJECT in a source file calls for.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
