// The history window: past runs newest first with filters, a run's two logs
// in the station's own log view, the period's yield and failure Pareto
// (split by station if asked), and the export; of this station's records or
// of the whole line's. Everything shown is asked of a database, on a thread
// of the window's own: a server that goes away gives a message, never a
// frozen window.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "QueryThread.h"
#include "records/History.h"
#include "shell/LogLines.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLayout;
class QLineEdit;
class QTableView;
class QTimer;

namespace station {

class THistoryModel;
class TLogView;
class TParetoChart;

// Where the history comes from: "This station", "The whole line".
struct THistorySource {
  QString Name;
  TQueryThread::TOpen Open;
};

class THistoryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THistoryWindow(std::vector<THistorySource> sources, QWidget* parent = nullptr);
  ~THistoryWindow() override;

  // Asks the records afresh: the runs, the yield and the Pareto.
  void Refresh();
  // Runs were recorded: those that came since go on top of the table, runs
  // it shows as running get their verdicts, and the yield and the Pareto are
  // asked again; the operator's selection and the rows in view stay.
  void FollowNewRuns();
  // The filter the controls make.
  THistoryFilter Filter() const;
  THistoryModel* Model() const { return Model_; }
  // Nothing asked is still on its way (tests and benchmarks wait for this).
  bool Settled() const { return Pending_ == 0; }

 private:
  void CreateControls();
  QLayout* CreateFilters();
  QLineEdit* NewFilterEdit(const char* name, const QString& placeholder, const QString& tip);
  QWidget* CreateRunTable();
  QWidget* CreateSummary();
  QWidget* CreateLogs();
  void ChooseSource(int index);
  void ShowRuns();
  void ShowSummary();
  void ShowSelectedRun();
  void Export(const QString& extension);
  void Say(const QString& message, bool problem);
  // What a query hands back to the window, and the query.
  using TAnswer = std::function<void(THistoryWindow&)>;
  using TAsk = std::function<TAnswer(TDatabase&)>;
  // Posts `ask` to the source's thread; its answer is shown here unless a
  // newer ask of the same kind (counted in `generation`) came since.
  void Ask(int& generation, TAsk ask);

  std::vector<THistorySource> Sources_;
  std::vector<std::unique_ptr<TQueryThread>> Threads_;  // one per source, made when first shown
  int Source_ = 0;
  int RunsAsked_ = 0;  // generations: what an answer was asked for
  int SummaryAsked_ = 0;
  int RunAsked_ = 0;
  int FollowAsked_ = 0;
  int ExportsAsked_ = 0;
  int Pending_ = 0;
  THistoryModel* Model_ = nullptr;
  QComboBox* SourceChoice_ = nullptr;
  QLineEdit* SerialFilter_ = nullptr;
  QLineEdit* PlanFilter_ = nullptr;    // a plan's name, whole; "none" for runs on none
  QLineEdit* PersonFilter_ = nullptr;  // a badge or an operator's name, whole
  QCheckBox* WithEngineering_ = nullptr;
  QComboBox* VerdictFilter_ = nullptr;
  QDateEdit* From_ = nullptr;
  QDateEdit* To_ = nullptr;
  QCheckBox* AllDates_ = nullptr;
  QCheckBox* ByStation_ = nullptr;
  QTableView* Table_ = nullptr;
  QLabel* Yield_ = nullptr;
  TParetoChart* Pareto_ = nullptr;
  QLabel* Message_ = nullptr;
  QTimer* TypingPause_ = nullptr;
  // The selected run's logs, shown by the station's log views.
  TLogLines ResultLines_;
  TLogLines DetailLines_;
  TLogView* ResultLog_ = nullptr;
  TLogView* DetailLog_ = nullptr;
};

}  // namespace station
