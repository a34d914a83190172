// The history window: past runs newest first with filters, a run's two logs
// in the station's own log view, the period's yield and failure Pareto, and
// the export. Everything shown is asked of the records database.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "records/Database.h"
#include "records/History.h"
#include "shell/LineStore.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace station {

class THistoryModel;
class TLogView;
class TParetoChart;

class THistoryWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens the records to read them; throws TDbError when it cannot.
  using TOpen = std::function<std::unique_ptr<TDatabase>()>;
  explicit THistoryWindow(TOpen open, QWidget* parent = nullptr);
  ~THistoryWindow() override;

  // Reads the records afresh: new runs since, a file that came back.
  void Refresh();
  // The filter the controls make.
  THistoryFilter Filter() const;
  THistoryModel* Model() const { return Model_; }

 private:
  void CreateControls();
  void ShowRuns();
  void ShowSelectedRun();
  void ShowSummary();
  void Export(const QString& extension);
  void Say(const QString& message, bool problem);

  TOpen Open_;
  std::unique_ptr<TDatabase> Db_;
  THistoryModel* Model_ = nullptr;
  QLineEdit* SerialFilter_ = nullptr;
  QComboBox* VerdictFilter_ = nullptr;
  QDateEdit* From_ = nullptr;
  QDateEdit* To_ = nullptr;
  QCheckBox* AllDates_ = nullptr;
  QTableView* Table_ = nullptr;
  QLabel* Yield_ = nullptr;
  TParetoChart* Pareto_ = nullptr;
  QLabel* Message_ = nullptr;
  QTimer* TypingPause_ = nullptr;
  // The selected run's logs, shown by the station's log views.
  TLineStore ResultLines_;
  TLineStore DetailLines_;
  TLogView* ResultLog_ = nullptr;
  TLogView* DetailLog_ = nullptr;
};

}  // namespace station
