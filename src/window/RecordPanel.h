// What a station that keeps records adds to the window's left panel, in its
// free space: the serial number field that a barcode scanner types into,
// the History button, the marker that says when runs are not recorded, and
// the line database's status. No control of the station's own layout moves.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "HistoryWindow.h"
#include "records/LineUploader.h"
#include "records/Recorder.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace station {

class TStation;

class TRecordPanel : public QObject {
  Q_OBJECT

 public:
  // `recorder` may be null: runs are then not recorded; `line` may be null:
  // there is no line database.
  TRecordPanel(QWidget* panel, TStation& station, TRecorder* recorder, TLineUploader* line, QPushButton* runAll);
  ~TRecordPanel() override;

  QString Serial() const;
  // A run has ended: the field is emptied for the next board, and takes the
  // focus (unless the run was refused: the board is still to be tested).
  void RunEnded(bool refused);
  void SetRunning(bool running);
  // A code scanned into the serial field goes to `taker` first: one that
  // is a badge signs its holder in (true) and starts no run.
  void SetBadgeTaker(std::function<bool(const QString&)> taker) { BadgeTaker_ = std::move(taker); }
  // Whether a serial scanned now is refused (nobody signed in): `refused`
  // says why where a person looks, and the field is cleared.
  void SetSerialRefused(std::function<bool()> refused) { SerialRefused_ = std::move(refused); }
  // Called on this thread after the uploader woke it, with a newer version
  // of the plan the station follows on the line, if it handed one over.
  void SetLinePlanTaker(std::function<void(const TLinePlan&)> taker) { LinePlanTaker_ = std::move(taker); }
  void FocusSerial();
  // "Plan: NAME" under the serial field; the record marker moves down a line.
  void ShowPlan(const QString& name);
  void OpenHistory();
  THistoryWindow* History() const { return History_; }
  TRecorder* Recorder() const { return Recorder_; }
  TLineUploader* Line() const { return Line_; }

  // Takes what the recorder reported and shows it: the marker, and the line
  // "This run was not recorded: <reason>." in the result log of that run.
  void ApplyOutcomes();
  // How the recording of `runId` went; none while it is pending.
  std::optional<TRecordOutcome> OutcomeOf(const std::string& runId) const;
  // Shows the line database's status as the uploader has it now.
  void ShowLineStatus();
  // Tells the line how this station stands: idle, running (and on which
  // board), its device host down, its runs not recorded; its plan, fixture
  // notice and operator. Called whenever one of those may have changed.
  void ReportState();

 private:
  void ShowMarker();

  TStation& Station_;
  TRecorder* const Recorder_;
  TLineUploader* const Line_;
  QPushButton* const RunAll_;
  QLineEdit* SerialNumber_ = nullptr;
  QPushButton* HistoryButton_ = nullptr;
  QLabel* RecordStatus_ = nullptr;
  QLabel* PlanLabel_ = nullptr;
  QLabel* LineStatus_ = nullptr;
  QPointer<THistoryWindow> History_;
  std::function<bool(const QString&)> BadgeTaker_;
  std::function<bool()> SerialRefused_;
  std::function<void(const TLinePlan&)> LinePlanTaker_;
  // The scan being typed: the field's text before its first key; and the
  // field's text now and before its last change.
  bool Scanning_ = false;
  QString BeforeScan_;
  QString TextNow_;
  QString TextBefore_;
  void TakeScan();
  void ClearSerial();
  std::optional<TRecordOutcome> Problem_;  // the last outcome, while it is a failure
  QString RunningSerial_;                  // while a run goes on
  std::map<std::string, TRecordOutcome> Outcomes_;
};

}  // namespace station
