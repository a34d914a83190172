// The station's one window. It lays out the controls, shows the station's
// state and forwards the operator's events to TStation; the logic lives
// below it in plain C++.
#pragma once

#include <QWidget>
#include <QTimer>

#include <memory>
#include <optional>

#include "PlanFiles.h"
#include "platform/Clock.h"
#include "station/Station.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace station {

class TLogView;
class TLineUploader;
struct TLinePlan;
class TPlanPublisher;
class TRecorder;
class TRecordPanel;
class TSignInPanel;

class TMainForm : public QWidget, public TStationView {
  Q_OBJECT

 public:
  // `recorder`, when given, keeps every run on record, and `line` sends them
  // to the line's database; both must outlive the window.
  explicit TMainForm(TClock& clock, TRecorder* recorder = nullptr, TLineUploader* line = nullptr,
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  TStation& Station() { return Station_; }
  TLogView* ResultView() const { return ResultMemo_; }
  TLogView* DetailView() const { return Memo1_; }
  TRecordPanel* Records() const { return Records_; }
  TSignInPanel* SignIn() const { return SignIn_; }
  // The simulated bench's panel, in a window of its own (simulated benches
  // only; null before it was first opened).
  void OpenBenchPanel();
  QWidget* BenchPanel() const { return BenchPanel_; }

  // Sets the choices a plan fixes and locks them, RunSingleTest with them:
  // under a plan a production run is the whole plan. The FIFO and hard-clear
  // buttons stay, the technician's tools. Every run is recorded with the
  // plan's name and digest. Where people sign in, the choices are locked
  // for operators only; a run whose choices differ from the plan is an
  // engineering run.
  void ApplyPlan(const TRunPlan& plan);
  const std::optional<TRunPlan>& Plan() const { return Plan_; }
  // The choices as they stand, as a plan called after the file's name;
  // false with `error` when it could not be saved. Put on record.
  bool SavePlanTo(const QString& path, QString& error);
  // Another plan, from its file; false with `error` when it cannot be read.
  // Put on record.
  bool OpenPlanFrom(const QString& path, QString& error);
  // The choices differ from the plan's (none: they cannot).
  bool ChoicesDifferFromPlan() const;
  // A version of the plan the station follows on the line, handed over by
  // the uploader: applied at once between runs, after the run under way
  // otherwise, on record. One this station cannot read is refused, on
  // record and on the standard error, and the plan stays as it is.
  void OfferLinePlan(const TLinePlan& published);
  // Publishes the plan in `path` on the line as its name's next version, by
  // the person signed in, off this thread; false with `error` when it
  // cannot start (no line, a file that cannot be read, one under way). The
  // outcome is shown when it comes, and kept in LastPublication().
  bool PublishPlanFile(const QString& path, QString& error);
  const std::string& LastPublication() const { return LastPublication_; }
  // A version offered during a run, waiting for it to end.
  const std::optional<TRunPlan>& WaitingLinePlan() const { return WaitingLinePlan_; }
  // Why the last version offered was refused; empty when it was not.
  const std::string& LinePlanRefusal() const { return LinePlanRefusal_; }
  // Whether the plan is the one set for the station; runs on another are
  // engineering runs.
  void SetPlanIsTheStations(bool stations) { PlanIsTheStations_ = stations; }
  // Shows, or hides, what the station says of its own fixture.
  void ShowFixtureNotice();
  void ShowDeviceHostStatus();

  // TStationView
  void ShowDetection(const std::string& refLabel, const std::string& testLabel) override;
  void SetRunAllEnabled(bool enabled) override;
  void ShowClockMhz(int mhz) override;
  void SetTimerEnabled(bool enabled) override;
  void SetRunning(bool running) override;
  void ProcessMessages() override;
  bool CheckDioConfig() const override;
  bool CheckSlowDio() const override;
  bool CheckFifoSize() const override;
  int ClockMhz() const override;
  int TestNumber() const override;
  std::vector<std::string> RunListItems() const override;
  std::string SerialNumber() const override;
  std::string DecimalSeparator() const override;

 public slots:
  void FlushLogQueue();
  void FlushDetailQueue();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void CreateDetection();
  void CreateBlurbPanel();
  void CreateRunControls();
  void CreateStatusStrips();
  void CreateLogs();
  void FormCreate();
  void ConnectHandlers();
  void ShowBanner(const TBannerLook& look);
  void AddButtonClick();
  void SubButtonClick();
  void SavePlanClick();
  void OpenPlanClick();
  // Before each run: what is recorded of who ran it and how.
  void NoteRunStart(bool single);
  // Enables each control as the run, the plan and the signed-in person's
  // role allow; a control a role may not use says, as its tooltip, which
  // role it needs.
  void UpdateControls();
  // The controls a plan fixes.
  std::vector<QWidget*> PlanControls() const;
  // A version of the line's plan that waited for the run to end.
  void ApplyWaitingLinePlan();

  TStation Station_;

  QFrame* Panel1_ = nullptr;
  QGroupBox* DetectGroup_ = nullptr;
  QLabel* DetRefLabel_ = nullptr;
  QLabel* DetTestLabel_ = nullptr;
  QLabel* PassFailLabel_ = nullptr;
  QFrame* BlurbPanel_ = nullptr;
  QLabel* BlurbLabel_ = nullptr;
  QListWidget* TestsList_ = nullptr;
  QPushButton* AddButton_ = nullptr;
  QPushButton* SubButton_ = nullptr;
  QListWidget* RunList_ = nullptr;
  QCheckBox* VerboseLog_ = nullptr;
  QSlider* TrackBar1_ = nullptr;
  QLabel* Label4_ = nullptr;
  QPushButton* ClrRefHard_ = nullptr;
  QPushButton* ClrUUTHard_ = nullptr;
  QPushButton* ClearRefFIFO_ = nullptr;
  QPushButton* ClearUutFIFO_ = nullptr;
  QPushButton* TestNewButton_ = nullptr;
  QCheckBox* CheckFifoSize_ = nullptr;
  QCheckBox* CheckDioConfig_ = nullptr;
  QCheckBox* CheckSlowDio_ = nullptr;
  QSpinBox* TestNumber_ = nullptr;
  QPushButton* RunSingleTest_ = nullptr;
  QPushButton* SavePlan_ = nullptr;
  QPushButton* OpenPlan_ = nullptr;
  QPushButton* BenchButton_ = nullptr;  // simulated benches only
  QLabel* FixtureNotice_ = nullptr;     // over the result log, while a notice stands
  QLabel* DeviceHostStatus_ = nullptr;  // shown while the device host is down, or a call is stuck in process
  std::optional<TRunPlan> Plan_;        // the plan the window was started on
  bool PlanIsTheStations_ = true;
  std::optional<TRunPlan> WaitingLinePlan_;  // offered during a run
  std::string LinePlanRefusal_;
  std::unique_ptr<TPlanPublisher> Publisher_;  // made at the first publication
  std::string LastPublication_;
  bool Running_ = false;
  TLogView* ResultMemo_ = nullptr;
  TLogView* Memo1_ = nullptr;
  QTimer* CheckTime_ = nullptr;
  QWidget* BenchPanel_ = nullptr;
  TRecordPanel* Records_ = nullptr;
  TSignInPanel* SignIn_ = nullptr;
  bool RunAllEnabled_ = true;  // what detection last allowed
};

QString GetVersionString();

}  // namespace station
