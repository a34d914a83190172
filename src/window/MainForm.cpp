#include "MainForm.h"

#include "PlanPublisher.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>

#include "BenchControl.h"
#include "devices/DeviceHostStatus.h"
#include "engine/StreamTests.h"
#include "platform/ProgramVersion.h"
#include "LogView.h"
#include "RecordPanel.h"
#include "SignInPanel.h"
#include "TestNumberEdit.h"

namespace station {

namespace {

constexpr int kFormWidth = 1079;
constexpr int kFormHeight = 559;
constexpr int kPanel1Width = 297;
constexpr int kResultMemoWidth = 488;
constexpr int kDetectGroupHeight = 81;
constexpr int kPassFailHeight = 24;
constexpr int kBlurbTop = kDetectGroupHeight + kPassFailHeight;
constexpr int kFixtureNoticeHeight = 56;            // four lines of the notice
constexpr int kCheckBoxWidth = kPanel1Width - 192;  // to the panel's edge
constexpr int kLeftButtonWidth = 78;                // up to the gap before x = 88

const char* const kCaption = "Nimbrel Fast Production Test, Quorin5";
const char* const kBlurb =
    "Plug in the reference board and a board to test, connect them with a 1:1 cable, and click one of the "
    "Test buttons.";

// 8 points on the 96-dpi screens the layout was drawn for: 11 pixels, so
// that the text fits its controls whatever the screen's dpi.
constexpr int kFontPixels = 11;

QFont SansFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixels);
  return font;
}

template <typename TWidget>
TWidget* Make(QWidget* parent, const char* name, QRect geometry) {
  auto* widget = new TWidget(parent);
  widget->setObjectName(name);
  widget->setGeometry(geometry);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(at);
  label->adjustSize();
  return label;
}

QLabel* MakeBandLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, Qt::Alignment alignment) {
  auto* label = Make<QLabel>(parent, name, geometry);
  label->setText(text);
  label->setAlignment(alignment);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = Make<QPushButton>(parent, name, geometry);
  button->setText(text);
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* box = Make<QCheckBox>(parent, name, geometry);
  box->setText(text);
  return box;
}

}  // namespace

QString GetVersionString() {
#ifdef _WIN32
  // As a Windows user sees it in the file's properties.
  return QString::fromStdString(ProgramFileVersion());
#elif defined(STATION_VERSION)
  return QStringLiteral(STATION_VERSION);
#else
  return QStringLiteral("0.0.0.0");
#endif
}

TMainForm::TMainForm(TClock& clock, TRecorder* recorder, TLineUploader* line, QWidget* parent)
    : QWidget(parent), Station_(*this, clock) {
  Station_.Identity.Version = GetVersionString().toStdString();
  Station_.Identity.Sink = recorder;
  setObjectName("MainForm");
  setWindowTitle(kCaption);
  setFont(SansFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(kFormWidth, kFormHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  CreateControls();
  Records_ = new TRecordPanel(Panel1_, Station_, recorder, line, TestNewButton_);
  const TLineAddress* lineAddress = line ? &line->Line() : nullptr;
  SignIn_ = new TSignInPanel(Panel1_, Station_, recorder, PeopleOnRecord(recorder, lineAddress), SteadyTimeOf(clock),
                             TSignInPanel::kDefaultIdle, lineAddress);
  ConnectHandlers();
  FormCreate();
}

TMainForm::~TMainForm() {
  // Nothing may post to this window once it is gone. A worker abandoned
  // after a lock-up may still queue lines: once SetWake returns, its wake-up
  // is not running and never runs again.
  Station_.Workers->LogQueue.SetWake(nullptr);
  Station_.Workers->DetailQueue.SetWake(nullptr);
  Station_.ResultLog.Changed = nullptr;
  Station_.DetailLog.Changed = nullptr;
  Station_.Banner.Show = nullptr;
  SetDeviceHostDownChanged(nullptr);
  // The recorder outlives the window: its wake-up goes before the panel it
  // posts to, and no run is handed to it any more.
  delete SignIn_;
  delete Records_;
  Station_.Identity.Sink = nullptr;
  // The log views read the station's line stores: they go first, before the
  // station (a member) and long before QWidget deletes the other children.
  delete ResultMemo_;
  delete Memo1_;
}

// Later siblings are drawn over earlier ones: the groups are made in the
// order they stack.
void TMainForm::CreateControls() {
  Panel1_ = Make<QFrame>(this, "Panel1", {0, 0, kPanel1Width, kFormHeight});
  CreateDetection();
  CreateBlurbPanel();
  CreateRunControls();
  CreateStatusStrips();
  CreateLogs();

  CheckTime_ = new QTimer(this);
  CheckTime_->setObjectName("CheckTime");
  CheckTime_->setInterval(100);
  CheckTime_->start();
}

// The boards found, and the banner below them.
void TMainForm::CreateDetection() {
  DetectGroup_ = Make<QGroupBox>(Panel1_, "DetectGroup", {0, 0, kPanel1Width, kDetectGroupHeight});
  DetectGroup_->setTitle("Detection");
  const int inner = kPanel1Width - 4;
  const auto bottom = Qt::AlignHCenter | Qt::AlignBottom;
  const auto centre = Qt::AlignHCenter | Qt::AlignTop;
  MakeBandLabel(DetectGroup_, "Label1", "Reference Board", {2, 14, inner, 17}, bottom);
  DetRefLabel_ = MakeBandLabel(DetectGroup_, "DetRefLabel", "DetRefLabel", {2, 31, inner, 17}, centre);
  MakeBandLabel(DetectGroup_, "Label2", "Test Board", {2, 48, inner, 16}, bottom);
  DetTestLabel_ = MakeBandLabel(DetectGroup_, "DetTestLabel", "DetTestLabel", {2, 64, inner, 17}, centre);

  PassFailLabel_ = MakeBandLabel(Panel1_, "PassFailLabel", "", {0, kDetectGroupHeight, kPanel1Width, kPassFailHeight},
                                 Qt::AlignCenter);
  // Children take the form's button-face role unless told otherwise.
  PassFailLabel_->setBackgroundRole(QPalette::Window);
  PassFailLabel_->setForegroundRole(QPalette::WindowText);
  PassFailLabel_->setAutoFillBackground(true);
}

// The test lists, the clock and the FIFO buttons, on the blurb.
void TMainForm::CreateBlurbPanel() {
  BlurbPanel_ = Make<QFrame>(Panel1_, "BlurbPanel", {0, kBlurbTop, kPanel1Width, kFormHeight - kBlurbTop});
  BlurbPanel_->setBackgroundRole(QPalette::Highlight);
  BlurbPanel_->setAutoFillBackground(true);
  BlurbLabel_ = Make<QLabel>(BlurbPanel_, "BlurbLabel", {0, 0, 0, 0});
  BlurbLabel_->setAlignment(Qt::AlignCenter);
  BlurbLabel_->setWordWrap(true);
  BlurbLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

  MakeLabel(BlurbPanel_, "Label6", "available tests", {0, 0});
  TestsList_ = Make<QListWidget>(BlurbPanel_, "TestsList", {0, 16, 65, 65});
  TestsList_->addItems({"Test 0", "Test 1", "Test 2", "Test 3"});
  TestsList_->setSortingEnabled(true);
  AddButton_ = MakeButton(BlurbPanel_, "AddButton", ">", {72, 16, 33, 25});
  SubButton_ = MakeButton(BlurbPanel_, "SubButton", "<", {72, 48, 33, 25});
  MakeLabel(BlurbPanel_, "Label5", "execute order", {112, 0});
  RunList_ = Make<QListWidget>(BlurbPanel_, "RunList", {112, 16, 65, 65});
  // Check boxes and the left FIFO buttons are wider than drawn at first, up
  // to the panel's edge or the next button, so that no text is cut.
  VerboseLog_ = MakeCheckBox(BlurbPanel_, "VerboseLog", "VerboseLog", {192, 80, kCheckBoxWidth, 17});
  TrackBar1_ = Make<QSlider>(BlurbPanel_, "TrackBar1", {0, 104, 145, 25});
  TrackBar1_->setOrientation(Qt::Horizontal);
  TrackBar1_->setRange(1, 40);
  TrackBar1_->setSingleStep(1);
  TrackBar1_->setTickInterval(1);
  TrackBar1_->setTickPosition(QSlider::TicksBelow);
  TrackBar1_->setValue(1);
  Label4_ = MakeLabel(BlurbPanel_, "Label4", "MHz", {152, 112});
  MakeLabel(BlurbPanel_, "Label3", "Test Number To Run", {64, 280});
  ClrRefHard_ = MakeButton(BlurbPanel_, "ClrRefHard", "Clear Ref Hard", {8, 344, kLeftButtonWidth, 25});
  ClrUUTHard_ = MakeButton(BlurbPanel_, "ClrUUTHard", "Clear UUT Hard", {88, 344, 97, 25});
  ClearRefFIFO_ = MakeButton(BlurbPanel_, "ClearRefFIFO", "Clear Ref FIFO", {8, 376, kLeftButtonWidth, 25});
  ClearUutFIFO_ = MakeButton(BlurbPanel_, "ClearUutFIFO", "Clear UUT FIFO", {88, 376, 97, 25});
}

void TMainForm::CreateRunControls() {
  // These stand on Panel1 and are drawn over the blurb panel.
  TestNewButton_ = MakeButton(Panel1_, "TestNewButton", "Run all steps in listed sequence", {0, 192, 177, 17});
  CheckFifoSize_ = MakeCheckBox(Panel1_, "CheckFifoSize", "CheckFifoSize", {192, 120, kCheckBoxWidth, 17});
  CheckDioConfig_ = MakeCheckBox(Panel1_, "CheckDioConfig", "CheckDioConfig", {192, 136, kCheckBoxWidth, 17});
  CheckSlowDio_ = MakeCheckBox(Panel1_, "CheckSlowDio", "Check Slow DIO", {192, 152, kCheckBoxWidth, 17});
  TestNumber_ = new TTestNumberEdit(Panel1_);
  TestNumber_->setObjectName("TestNumber");
  TestNumber_->setGeometry(8, 384, 49, 22);
  RunSingleTest_ = MakeButton(Panel1_, "RunSingleTest", "RunSingleTest", {8, 416, 177, 25});
  // In the free space right of the track bar, above the History button.
  SavePlan_ = MakeButton(Panel1_, "SavePlan", "Save plan...", {192, 228, 97, 20});
  SavePlan_->setToolTip("Save the check boxes, VerboseLog, the clock and the listed tests as a plan for --plan.");
  OpenPlan_ = MakeButton(Panel1_, "OpenPlan", "Open plan...", {192, 206, 97, 20});
  OpenPlan_->setToolTip("Run on another plan: its choices, locked, and its name on every record.");
}

// What the operator must not miss: a simulated bench, the device host down,
// the fixture failing.
void TMainForm::CreateStatusStrips() {
#ifdef STATION_SIMULATED_BENCH
  // Nobody must mistake a station on simulated boards for one on real boards.
  // It also opens the bench panel, where the operator provokes faults.
  auto* simulated = BenchButton_ = MakeButton(Panel1_, "SimulatedBench", "Simulated bench \u2014 open the bench panel",
                                              {8, kFormHeight - 24, kPanel1Width - 16, 20});
  // Still red when a role may not open the panel: the bench stays marked.
  simulated->setStyleSheet(
      "QPushButton { background: rgb(160, 0, 0); color: white; font-weight: bold; border: 0; }"
      "QPushButton:disabled { color: rgb(225, 150, 150); font-weight: normal; }");
  simulated->setCursor(Qt::PointingHandCursor);
  connect(simulated, &QPushButton::clicked, this, &TMainForm::OpenBenchPanel);
#endif

  // The foot of the left panel says when the device host is down, or, in a
  // station that links the library in its own process, which call is stuck
  // in it; a simulated bench's station names its bench there, so the strip
  // stands above that.
#ifdef STATION_SIMULATED_BENCH
  const int statusTop = kFormHeight - 48;
#else
  const int statusTop = kFormHeight - 24;
#endif
  DeviceHostStatus_ = Make<QLabel>(Panel1_, "DeviceHostStatus", {8, statusTop, kPanel1Width - 16, 20});
  DeviceHostStatus_->setMargin(2);
  DeviceHostStatus_->setStyleSheet("QLabel { background: rgb(160, 0, 0); color: white; font-weight: bold; }");
  DeviceHostStatus_->hide();

  // Where the operator looks when a run ends, beside the banner: the top of
  // the result log's column.
  FixtureNotice_ = Make<QLabel>(this, "FixtureNotice", {kPanel1Width, 0, kResultMemoWidth, kFixtureNoticeHeight});
  FixtureNotice_->setWordWrap(true);
  FixtureNotice_->setMargin(4);
  FixtureNotice_->setStyleSheet("QLabel { background: rgb(255, 200, 0); color: black; font-weight: bold; }");
  FixtureNotice_->hide();
}

void TMainForm::CreateLogs() {
  ResultMemo_ = new TLogView(Station_.ResultLog.Lines(), this);
  ResultMemo_->setObjectName("ResultMemo");
  ResultMemo_->setFont(LogFont());
  Memo1_ = new TLogView(Station_.DetailLog.Lines(), this);
  Memo1_->setObjectName("Memo1");
  Memo1_->setFont(LogFont());
}

void TMainForm::FormCreate() {
  setWindowTitle(windowTitle() + QString::fromUtf8(" \u2014 v") + GetVersionString());
  Station_.FormCreate();
  QGuiApplication::setApplicationDisplayName(windowTitle());
  BlurbLabel_->setText(kBlurb);
  QFont banner = PassFailLabel_->font();
  banner.setPixelSize(banner.pixelSize() * 2);
  PassFailLabel_->setFont(banner);
  BlurbLabel_->setGeometry(8, 8, BlurbPanel_->width() - 16, BlurbPanel_->height() - 16);
  BlurbLabel_->lower();
}

void TMainForm::ConnectHandlers() {
  TStation& s = Station_;
  s.ResultLog.Changed = [this] { ResultMemo_->ScheduleRefresh(); };
  s.DetailLog.Changed = [this] { Memo1_->ScheduleRefresh(); };
  s.Banner.Show = [this](const TBannerLook& look) { ShowBanner(look); };
  // Workers queue lines on their own threads; the flush runs on this one.
  s.Workers->LogQueue.SetWake(
      [this] { QMetaObject::invokeMethod(this, &TMainForm::FlushLogQueue, Qt::QueuedConnection); });
  s.Workers->DetailQueue.SetWake(
      [this] { QMetaObject::invokeMethod(this, &TMainForm::FlushDetailQueue, Qt::QueuedConnection); });

  SetDeviceHostDownChanged(
      [this] { QMetaObject::invokeMethod(this, &TMainForm::ShowDeviceHostStatus, Qt::QueuedConnection); });
  ShowDeviceHostStatus();
  connect(CheckTime_, &QTimer::timeout, this, [&s] { s.CheckTimeTimer(); });
  connect(TrackBar1_, &QSlider::valueChanged, this, [&s] { s.TrackBar1Change(); });
  connect(AddButton_, &QPushButton::clicked, this, &TMainForm::AddButtonClick);
  connect(SubButton_, &QPushButton::clicked, this, &TMainForm::SubButtonClick);
  connect(VerboseLog_, &QCheckBox::toggled, this, [&s](bool on) { s.Workers->VerboseLog = on; });
  // After a run the serial field is ready for the next board.
  auto runEnded = [this, &s] {
    Records_->RunEnded(s.Record.Record().Verdict == TRunVerdict::rvNotRun);
    ShowFixtureNotice();
    ApplyWaitingLinePlan();
  };
  connect(TestNewButton_, &QPushButton::clicked, this, [this, &s, runEnded] {
    NoteRunStart(false);
    s.TestButtonClick(false);
    runEnded();
  });
  connect(RunSingleTest_, &QPushButton::clicked, this, [this, &s, runEnded] {
    TestNumber_->interpretText();  // a typed value counts once the edit lets go
    NoteRunStart(true);
    s.TestButtonClick(true);
    runEnded();
  });
  Records_->SetLinePlanTaker([this](const TLinePlan& plan) { OfferLinePlan(plan); });
  connect(SavePlan_, &QPushButton::clicked, this, &TMainForm::SavePlanClick);
  connect(OpenPlan_, &QPushButton::clicked, this, &TMainForm::OpenPlanClick);
  connect(SignIn_, &TSignInPanel::Changed, this, [this] {
    // Whoever may not change a plan's choices finds them as the plan has them.
    if (Plan_ && !SignIn_->Allows(TAction::aChangeChoices) && ChoicesDifferFromPlan()) ApplyPlan(*Plan_);
    UpdateControls();
    Records_->ReportState();
  });
  connect(SignIn_, &TSignInPanel::SignedIn, Records_, &TRecordPanel::FocusSerial);
  Records_->SetBadgeTaker([this](const QString& code) { return SignIn_->TakeBadge(code); });
  Records_->SetSerialRefused([this] {
    if (!SignIn_->InUse() || SignIn_->Current()) return false;
    SignIn_->Say("Nobody is signed in: the serial was cleared. Scan your badge, then the board's serial.");
    return true;
  });
  UpdateControls();
  connect(ClearRefFIFO_, &QPushButton::clicked, this, [&s] { s.ClearFifoClick(TFifoButton::fbClearRefFifo); });
  connect(ClearUutFIFO_, &QPushButton::clicked, this, [&s] { s.ClearFifoClick(TFifoButton::fbClearUutFifo); });
  connect(ClrRefHard_, &QPushButton::clicked, this, [&s] { s.ClearFifoClick(TFifoButton::fbClrRefHard); });
  connect(ClrUUTHard_, &QPushButton::clicked, this, [&s] { s.ClearFifoClick(TFifoButton::fbClrUutHard); });
}

void TMainForm::NoteRunStart(bool single) {
  SignIn_->Activity();
  Station_.Identity.Engineering = Plan_ && (!PlanIsTheStations_ || single || ChoicesDifferFromPlan());
}

void TMainForm::resizeEvent(QResizeEvent*) {
  const int h = height();
  Panel1_->setGeometry(0, 0, kPanel1Width, h);
  BlurbPanel_->setGeometry(0, kBlurbTop, kPanel1Width, h - kBlurbTop);
  // Anchored on all four sides.
  BlurbLabel_->setGeometry(8, 8, BlurbPanel_->width() - 16, BlurbPanel_->height() - 16);
  const int notice = FixtureNotice_->isHidden() ? 0 : kFixtureNoticeHeight;
  ResultMemo_->setGeometry(kPanel1Width, notice, kResultMemoWidth, h - notice);
  Memo1_->setGeometry(kPanel1Width + kResultMemoWidth, 0, std::max(0, width() - kPanel1Width - kResultMemoWidth), h);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A run ends by itself within its time limits; closing mid-run would pull
  // the window from under it.
  if (Station_.Status.Running)
    event->ignore();
  else
    event->accept();
}

void TMainForm::ShowBanner(const TBannerLook& look) {
  QPalette palette = PassFailLabel_->palette();
  const QPalette system = this->palette();
  palette.setColor(QPalette::Window, look.SystemColours
                                         ? system.color(QPalette::Button)
                                         : QColor(look.Background.R, look.Background.G, look.Background.B));
  palette.setColor(QPalette::WindowText, look.SystemColours ? system.color(QPalette::ButtonText)
                                                            : QColor(look.Text.R, look.Text.G, look.Text.B));
  PassFailLabel_->setPalette(palette);
  PassFailLabel_->setText(look.Caption);
}

// Moves the selected item across; the list it left selects its first item.
void MoveSelectedItem(QListWidget* from, QListWidget* to) {
  QListWidgetItem* item = from->currentItem();
  if (!item || !item->isSelected()) return;
  to->addItem(item->text());
  delete from->takeItem(from->row(item));
  if (from->count() > 0) from->setCurrentRow(0);
}

void TMainForm::AddButtonClick() { MoveSelectedItem(TestsList_, RunList_); }

// TestsList is sorted, so a test returns to its numeric place.
void TMainForm::SubButtonClick() { MoveSelectedItem(RunList_, TestsList_); }

void TMainForm::ShowFixtureNotice() {
  const std::string& notice = Station_.Fixture.Notice();
  FixtureNotice_->setText(QString::fromStdString(notice));
  FixtureNotice_->setVisible(!notice.empty());
  resizeEvent(nullptr);
  Records_->ReportState();
}

void TMainForm::ShowDeviceHostStatus() {
  Records_->ReportState();
  const TDeviceDown down = DeviceHostDown();
  std::string why = DeviceDownText(down, Station_.Detection.RefIndex);
  if (down.Why == TDeviceDown::TWhy::dwStuckInProcess) {
    const QString text = QString::fromStdString("Device call stuck: " + why);
    DeviceHostStatus_->setToolTip(
        text + "\nIt goes on once the call returns; only a restart of the PC frees a frozen driver.");
    DeviceHostStatus_->setText(
        DeviceHostStatus_->fontMetrics().elidedText(text, Qt::ElideRight, DeviceHostStatus_->width() - 8));
    DeviceHostStatus_->setVisible(true);
    return;
  }
  const std::string subject = "the device host ";
  if (why.rfind(subject, 0) == 0) why.erase(0, subject.size());
  const QString text = QString::fromStdString("Device host down: " + why);
  const QString shown = QString::fromStdString("Host down: " + why);
  DeviceHostStatus_->setToolTip(
      text + "\nDetection starts it again; until then no board is found, and a run stops as for boards that left.");
  DeviceHostStatus_->setText(
      DeviceHostStatus_->fontMetrics().elidedText(shown, Qt::ElideRight, DeviceHostStatus_->width() - 8));
  DeviceHostStatus_->setVisible(!why.empty());
}

void TMainForm::OpenBenchPanel() {
  if (!BenchPanel_) BenchPanel_ = CreateBenchPanel(this);
  if (!BenchPanel_) return;
  BenchPanel_->show();
  BenchPanel_->raise();
  BenchPanel_->activateWindow();
}

void TMainForm::FlushLogQueue() { Station_.FlushLogQueue(); }
void TMainForm::FlushDetailQueue() { Station_.FlushDetailQueue(); }

void TMainForm::ShowDetection(const std::string& refLabel, const std::string& testLabel) {
  DetRefLabel_->setText(QString::fromStdString(refLabel));
  DetTestLabel_->setText(QString::fromStdString(testLabel));
}

void TMainForm::SetRunAllEnabled(bool enabled) {
  RunAllEnabled_ = enabled;
  UpdateControls();
}

void TMainForm::ShowClockMhz(int mhz) {
  Label4_->setText(QString("%1 MHz").arg(mhz));
  Label4_->adjustSize();
}

void TMainForm::SetTimerEnabled(bool enabled) {
  if (enabled)
    CheckTime_->start();
  else
    CheckTime_->stop();
}

void TMainForm::SetRunning(bool running) {
  Running_ = running;
  UpdateControls();
  Records_->SetRunning(running);
  SignIn_->SetRunning(running);
}

void TMainForm::ProcessMessages() { QCoreApplication::processEvents(); }

std::string TMainForm::DecimalSeparator() const { return QLocale::system().decimalPoint().toStdString(); }

bool TMainForm::CheckDioConfig() const { return CheckDioConfig_->isChecked(); }
bool TMainForm::CheckSlowDio() const { return CheckSlowDio_->isChecked(); }
bool TMainForm::CheckFifoSize() const { return CheckFifoSize_->isChecked(); }
int TMainForm::ClockMhz() const { return TrackBar1_->value(); }
int TMainForm::TestNumber() const { return TestNumber_->value(); }

std::string TMainForm::SerialNumber() const { return Records_->Serial().toStdString(); }

std::vector<std::string> TMainForm::RunListItems() const {
  std::vector<std::string> items;
  for (int i = 0; i < RunList_->count(); ++i) items.push_back(RunList_->item(i)->text().toStdString());
  return items;
}

}  // namespace station
