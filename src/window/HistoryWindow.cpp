/*
 * Shows past runs from a chosen record source: a filtered table, a summary of yield and failures,
 * and the two logs of the selected run. Database work goes through Ask, which hands it to the
 * source's query thread and brings the answer back to the window. Refresh starts two independent
 * halves, ShowRuns and ShowSummary, while FollowNewRuns adds new runs without emptying the table.
 * Each kind of question has its own counter, raised to make answers still on their way stale. The
 * controls must exist before the first Refresh.
 */
#include "HistoryWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <tuple>

#include "HistoryModel.h"
#include "LogView.h"
#include "ParetoChart.h"
#include "records/Export.h"
#include "records/RunRows.h"

namespace station {

namespace {

// A filter follows the typing once it pauses.
constexpr int kTypingPauseMs = 250;
// Both ends count: on the 30th of a month the range starts on the 1st.
constexpr int kDefaultDays = 30;

int64_t StartOfDay(const QDate& date) { return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch(); }

// Without new boards there is no yield to give, and a dash stands in; a yield of 0.9 reads as
// 90.0%.
QString YieldText(const TYield& yield) {
  return QString("Runs: %1    Boards: %2    First-pass yield: %3")
      .arg(yield.Runs)
      .arg(yield.Boards)
      .arg(yield.NewBoards ? QString("%1% (%2 of %3 new boards)")
                                 .arg(100.0 * yield.FirstPassYield(), 0, 'f', 1)
                                 .arg(yield.FirstPass)
                                 .arg(yield.NewBoards)
                           : QString("-"));
}

}  // namespace

// `sources` must hold at least one entry, since Ask indexes the list, first in the Refresh below.
THistoryWindow::THistoryWindow(std::vector<THistorySource> sources, QWidget* parent)
    : QWidget(parent, Qt::Window), Sources_(std::move(sources)) {
  setObjectName("HistoryWindow");
  setWindowTitle("History");
  resize(1100, 720);
  Threads_.resize(Sources_.size());
  CreateControls();
  Refresh();
}

THistoryWindow::~THistoryWindow() {
  // The log views read the line stores: they go first.
  delete ResultLog_;
  // Left to the QWidget base, the views would be deleted after this class's members, the stores
  // among them, are gone.
  delete DetailLog_;
}

QLineEdit* THistoryWindow::NewFilterEdit(const char* name, const QString& placeholder, const QString& tip) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(name);
  edit->setPlaceholderText(placeholder);
  edit->setToolTip(tip);
  edit->setClearButtonEnabled(true);
  // A pause in typing, or Enter, asks again.
  connect(edit, &QLineEdit::textChanged, TypingPause_, qOverload<>(&QTimer::start));
  connect(edit, &QLineEdit::returnPressed, this, &THistoryWindow::Refresh);
  return edit;
}

QLayout* THistoryWindow::CreateFilters() {
  // Made before the edits, which connect to it as they are created. Each change restarts it, so
  // three quick keystrokes lead to one Refresh, 250 ms after the last.
  TypingPause_ = new QTimer(this);
  TypingPause_->setSingleShot(true);
  TypingPause_->setInterval(kTypingPauseMs);
  connect(TypingPause_, &QTimer::timeout, this, &THistoryWindow::Refresh);

  SourceChoice_ = new QComboBox(this);
  SourceChoice_->setObjectName("HistorySource");
  // Filled before the signal is connected: the first item changes the current index, and
  // ChooseSource would then refresh from controls not yet made.
  for (const THistorySource& source : Sources_) SourceChoice_->addItem(source.Name);
  SourceChoice_->setVisible(Sources_.size() > 1);
  connect(SourceChoice_, &QComboBox::currentIndexChanged, this, &THistoryWindow::ChooseSource);
  SerialFilter_ = NewFilterEdit("HistorySerialFilter", "Serial contains...", QString());
  PlanFilter_ = NewFilterEdit("HistoryPlanFilter", "Plan...",
                              "Runs made on the plan of this name; \"none\" for runs on no plan.");
  PersonFilter_ =
      NewFilterEdit("HistoryPersonFilter", "Person...", "Runs of the person with this badge, or this operator's name.");
  WithEngineering_ = new QCheckBox("Engineering runs", this);
  WithEngineering_->setObjectName("HistoryWithEngineering");
  WithEngineering_->setToolTip(
      "Runs whose choices differed from the station's plan, left out of the table, the "
      "yield and the exports unless ticked.");
  connect(WithEngineering_, &QCheckBox::toggled, this, &THistoryWindow::Refresh);
  VerdictFilter_ = new QComboBox(this);
  VerdictFilter_->setObjectName("HistoryVerdictFilter");
  // Index 0 carries no verdict value; Filter takes it as no restriction.
  VerdictFilter_->addItem("Any verdict");
  for (TRunVerdict verdict : {TRunVerdict::rvPass, TRunVerdict::rvFail, TRunVerdict::rvNotRun,
                              TRunVerdict::rvInterrupted, TRunVerdict::rvRunning})
    VerdictFilter_->addItem(RunVerdictText(verdict), static_cast<int>(verdict));
  // The verdict narrows the table only: the yield and the Pareto are of every
  // run of the period.
  connect(VerdictFilter_, &QComboBox::currentIndexChanged, this, &THistoryWindow::ShowRuns);
  From_ = new QDateEdit(QDate::currentDate().addDays(-kDefaultDays + 1), this);
  From_->setObjectName("HistoryFrom");
  To_ = new QDateEdit(QDate::currentDate(), this);
  To_->setObjectName("HistoryTo");
  for (QDateEdit* edit : {From_, To_}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
    connect(edit, &QDateEdit::dateChanged, this, &THistoryWindow::Refresh);
  }
  AllDates_ = new QCheckBox("All dates", this);
  AllDates_->setObjectName("HistoryAllDates");
  connect(AllDates_, &QCheckBox::toggled, this, [this](bool all) {
    From_->setEnabled(!all);
    To_->setEnabled(!all);
    Refresh();
  });
  ByStation_ = new QCheckBox("By station", this);
  ByStation_->setObjectName("HistoryByStation");
  // The table does not depend on this box, so it keeps its rows and selection.
  connect(ByStation_, &QCheckBox::toggled, this, &THistoryWindow::ShowSummary);

  auto* filters = new QHBoxLayout;
  filters->addWidget(SourceChoice_);
  filters->addWidget(SerialFilter_, 2);
  filters->addWidget(PlanFilter_, 1);
  filters->addWidget(PersonFilter_, 1);
  filters->addWidget(VerdictFilter_);
  filters->addWidget(new QLabel("From", this));
  filters->addWidget(From_);
  filters->addWidget(new QLabel("to", this));
  filters->addWidget(To_);
  filters->addWidget(AllDates_);
  filters->addWidget(ByStation_);
  filters->addWidget(WithEngineering_);
  filters->addStretch(1);
  const std::tuple<const char*, const char*, std::function<void()>> buttons[] = {
      {"HistoryRefresh", "Refresh", [this] { Refresh(); }},
      {"HistoryExportCsv", "Export CSV...", [this] { Export("csv"); }},
      {"HistoryExportJson", "Export JSON...", [this] { Export("json"); }}};
  for (const auto& [name, text, click] : buttons) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    filters->addWidget(button);
    connect(button, &QPushButton::clicked, this, click);
  }
  return filters;
}

QWidget* THistoryWindow::CreateRunTable() {
  Model_ = new THistoryModel(this);
  // Called from Restart and as the table scrolls. It leaves RunsAsked_ alone: the pages of one
  // filling share its number until ShowRuns raises it.
  Model_->WantPage = [this](const std::optional<THistoryCursor>& after) {
    const THistoryFilter filter = Filter();
    Ask(RunsAsked_, [filter, after](TDatabase& db) -> TAnswer {
      auto page = std::make_shared<std::vector<THistoryRow>>(QueryRuns(db, filter, after, THistoryModel::kPageRows));
      return [page](THistoryWindow& w) { w.Model_->AddPage(std::move(*page)); };
    });
  };
  Table_ = new QTableView(this);
  Table_->setObjectName("HistoryTable");
  Table_->setModel(Model_);
  Table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Table_->verticalHeader()->hide();
  Table_->verticalHeader()->setDefaultSectionSize(18);
  Table_->horizontalHeader()->setStretchLastSection(true);
  Table_->setColumnWidth(THistoryModel::hcTime, 150);
  Table_->setColumnWidth(THistoryModel::hcFirstFailure, 200);
  // Connected after setModel, which gives the table its selection model.
  connect(Table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &THistoryWindow::ShowSelectedRun);
  return Table_;
}

QWidget* THistoryWindow::CreateSummary() {
  Yield_ = new QLabel(this);
  Yield_->setObjectName("HistoryYield");
  Yield_->setWordWrap(true);
  Pareto_ = new TParetoChart(this);
  Pareto_->setObjectName("HistoryPareto");
  auto* summary = new QWidget(this);
  summary->setMinimumWidth(340);  // the Pareto's labels in full
  auto* summaryLayout = new QVBoxLayout(summary);
  summaryLayout->setContentsMargins(0, 0, 0, 0);
  summaryLayout->addWidget(Yield_);
  summaryLayout->addWidget(new QLabel("Failures by first failing section and test:", this));
  summaryLayout->addWidget(Pareto_, 1);
  return summary;
}

QWidget* THistoryWindow::CreateLogs() {
  // The views are not told when a store changes, so code that fills or clears one also calls
  // Refresh on its view.
  ResultLog_ = new TLogView(ResultLines_, this);
  ResultLog_->setObjectName("HistoryResultLog");
  DetailLog_ = new TLogView(DetailLines_, this);
  DetailLog_->setObjectName("HistoryDetailLog");
  auto* logs = new QSplitter(Qt::Horizontal, this);
  for (TLogView* view : {ResultLog_, DetailLog_}) {
    view->setFont(LogFont());
    logs->addWidget(view);
  }
  return logs;
}

void THistoryWindow::CreateControls() {
  QLayout* filters = CreateFilters();
  auto* top = new QSplitter(Qt::Horizontal, this);
  top->addWidget(CreateRunTable());
  top->addWidget(CreateSummary());
  top->setStretchFactor(0, 3);
  top->setStretchFactor(1, 1);
  auto* whole = new QSplitter(Qt::Vertical, this);
  whole->addWidget(top);
  whole->addWidget(CreateLogs());

  Message_ = new QLabel(this);
  Message_->setObjectName("HistoryMessage");
  Message_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(whole, 1);
  layout->addWidget(Message_);
}

THistoryFilter THistoryWindow::Filter() const {
  THistoryFilter filter;
  filter.SerialContains = SerialFilter_->text().trimmed().toStdString();
  filter.Plan = PlanFilter_->text().trimmed().toStdString();
  filter.Person = PersonFilter_->text().trimmed().toStdString();
  filter.WithEngineering = WithEngineering_->isChecked();
  if (VerdictFilter_->currentIndex() > 0)
    filter.Verdict = static_cast<TRunVerdict>(VerdictFilter_->currentData().toInt());
  if (!AllDates_->isChecked()) {
    filter.FromMs = StartOfDay(From_->date());
    // Midnight after the last day, so that day is covered whole: the 10th gives the start of the
    // 11th.
    filter.ToMs = StartOfDay(To_->date().addDays(1));
  }
  return filter;
}

void THistoryWindow::Say(const QString& message, bool problem) {
  Message_->setText(message);
  Message_->setStyleSheet(problem ? "color: rgb(190, 0, 0); font-weight: bold;" : "");
}

// `generation` is noted as it stands now, so a caller whose question replaces older ones raises it
// first. If one question went out as 4 and the next as 5, the answer to 4 no longer matches and is
// dropped. The counter is held by reference and must live as long as the window.
void THistoryWindow::Ask(int& generation, TAsk ask) {
  auto& thread = Threads_[static_cast<size_t>(Source_)];
  // A source gets its thread with the first question put to it and keeps it when another source is
  // chosen.
  if (!thread) thread = std::make_unique<TQueryThread>(Sources_[static_cast<size_t>(Source_)].Open, this);
  const int asked = generation;
  const QString source = Sources_[static_cast<size_t>(Source_)].Name;
  // Counts questions still out. Both outcomes lower it before they look at the generation, so a
  // dropped answer counts as finished too.
  ++Pending_;
  // An answer is dropped if a newer ask of its kind came since: the window
  // shows only the latest. The thread, a child of this window, delivers
  // nothing once it is gone.
  thread->Post(
      [this, &generation, asked, ask = std::move(ask)](TDatabase& db) -> TQueryThread::TDeliver {
        // Runs away from the window's thread, so an ask works on the values it captured and leaves
        // the widgets to the answer it returns.
        TAnswer answer = ask(db);
        return [this, &generation, asked, answer = std::move(answer)] {
          --Pending_;
          if (asked == generation) answer(*this);
        };
      },
      [this, &generation, asked, source](const QString& reason) {
        --Pending_;
        if (asked != generation) return;
        // Ends paging until the next Restart, whichever kind of question failed.
        Model_->StopFetching();
        Say(QString("%1: the records cannot be read: %2.").arg(source, reason), true);
      });
}

void THistoryWindow::ChooseSource(int index) {
  Source_ = std::clamp(index, 0, static_cast<int>(Sources_.size()) - 1);
  Refresh();
}

void THistoryWindow::Refresh() {
  // A pause still running would only repeat this refresh, as when Enter follows the last key at
  // once.
  TypingPause_->stop();
  ShowRuns();
  ShowSummary();
}

// Brings the table up to date in place, so that selection and scroll position survive. One
// question fetches the runs newer than the first row and fresh copies of those last seen running.
void THistoryWindow::FollowNewRuns() {
  const std::optional<THistoryCursor> newest = Model_->Newest();
  // Without a row there is nothing to be newer than, whether the first page is still due or no run
  // matched, so the table is filled from scratch.
  if (!newest) {
    Refresh();
    return;
  }
  THistoryFilter filter = Filter();
  THistoryFilter running = filter;
  running.RunIds = Model_->RunningIds();
  // Noted beside FollowAsked_, because a new filling of the table must make this answer stale just
  // as a newer follow does.
  const int asked = RunsAsked_;
  ++FollowAsked_;
  Ask(FollowAsked_, [filter, running, newest, asked](TDatabase& db) -> TAnswer {
    auto newer =
        std::make_shared<std::vector<THistoryRow>>(QueryRunsNewerThan(db, filter, *newest, THistoryModel::kPageRows));
    auto ended = std::make_shared<std::vector<THistoryRow>>();
    // An empty id list sets no limit, as in the table's own pages, so without running rows the
    // query must be skipped.
    if (!running.RunIds.empty()) *ended = QueryRuns(db, running, std::nullopt, THistoryModel::kPageRows);
    return [newer, ended, asked](THistoryWindow& w) {
      // The table was filled afresh meanwhile: it holds all of this already.
      if (asked != w.RunsAsked_) return;
      // A full page may not be all: of 250 new runs only 200 would go in and leave a gap, so the
      // table starts over.
      if (newer->size() >= static_cast<size_t>(THistoryModel::kPageRows)) {
        w.ShowRuns();
        return;
      }
      // Rows go in above: the rows in view stay in view, unless the table
      // stood at its top, where the newest run is what the operator wants.
      QScrollBar* scroll = w.Table_->verticalScrollBar();
      // Read before the rows go in. If the bar counts rows, position 10 and 3 new runs give 13; if
      // it counts pixels, at 18 a row, they move it by 54.
      const int top = scroll->value();
      int shift = static_cast<int>(newer->size());
      if (w.Table_->verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
        shift *= w.Table_->verticalHeader()->defaultSectionSize();
      w.Model_->Update(*ended);
      w.Model_->AddNewer(std::move(*newer));
      if (top > 0) scroll->setValue(top + shift);
    };
  });
  ShowSummary();
}

void THistoryWindow::ShowRuns() {
  Say({}, false);
  // Both counters go up before Restart, which asks for the first page at once under the new
  // RunsAsked_. Raising RunAsked_ drops the logs of a run chosen in the old table, which would
  // otherwise land in the cleared views.
  ++RunsAsked_;
  ++RunAsked_;
  ResultLines_.Clear();
  DetailLines_.Clear();
  ResultLog_->Refresh();
  DetailLog_->Refresh();
  Model_->Restart();
}

void THistoryWindow::ShowSummary() {
  const THistoryFilter filter = Filter();
  const bool byStation = ByStation_->isChecked();
  ++SummaryAsked_;
  // Yield and Pareto travel in one answer, so both change together and belong to the same filter.
  Ask(SummaryAsked_, [filter, byStation](TDatabase& db) -> TAnswer {
    QString text = YieldText(QueryYield(db, filter));
    if (byStation)
      for (const auto& [station, yield] : QueryYieldByStation(db, filter))
        text += "\n" + QString::fromStdString(station) + ":  " + YieldText(yield);
    auto bars = std::make_shared<std::vector<TParetoBar>>(QueryPareto(db, filter, byStation));
    return [text, bars](THistoryWindow& w) {
      w.Yield_->setText(text);
      w.Pareto_->SetBars(std::move(*bars));
    };
  });
}

void THistoryWindow::ShowSelectedRun() {
  // Emptied first, so that the former run's text does not stand beside the new selection while its
  // record loads.
  ResultLines_.Clear();
  DetailLines_.Clear();
  ResultLog_->Refresh();
  DetailLog_->Refresh();
  const THistoryRow* row = Model_->Row(Table_->currentIndex().row());
  if (!row) return;
  // Copied, because the row pointer may not outlast the next change to the model, and the query
  // runs later.
  const std::string runId = row->RunId;
  ++RunAsked_;
  Ask(RunAsked_, [runId](TDatabase& db) -> TAnswer {
    auto record = std::make_shared<std::optional<TRunRecord>>(LoadRun(db, runId));
    return [record](THistoryWindow& w) {
      // An id without a record leaves both logs empty.
      if (!*record) return;
      w.ResultLines_.Add((*record)->ResultLog);
      w.DetailLines_.Add((*record)->DetailLog);
      w.ResultLog_->Refresh();
      w.DetailLog_->Refresh();
    };
  });
}

void THistoryWindow::Export(const QString& extension) {
  // The export follows the filters, not the rows loaded so far, and a selection narrows it to the
  // selected ids. Both are read before the file dialog opens.
  THistoryFilter filter = Filter();
  const QModelIndexList selected = Table_->selectionModel()->selectedRows();
  for (const QModelIndex& index : selected)
    if (const THistoryRow* row = Model_->Row(index.row())) filter.RunIds.push_back(row->RunId);
  const QString what = selected.isEmpty() ? "the runs shown" : QString("the %1 selected runs").arg(selected.size());
  QString path = QFileDialog::getSaveFileName(this, "Export " + what, "runs." + extension,
                                              extension == "csv" ? "CSV (*.csv)" : "JSON (*.json)");
  if (path.isEmpty()) return;
  if (!path.endsWith("." + extension, Qt::CaseInsensitive)) path += "." + extension;
  const TExportFormat format = extension == "csv" ? TExportFormat::efCsv : TExportFormat::efJson;
  // Both values go in with one call, so a "%1" within the path is not taken for a place marker.
  Say(QString("Exporting %1 to %2...").arg(what, path), false);
  ++ExportsAsked_;
  Ask(ExportsAsked_, [filter, path, format](TDatabase& db) -> TAnswer {
    QString said;
    bool problem = false;
    // A failed export becomes an ordinary answer with its own message, so it does not end the
    // table's paging as the failure path in Ask does.
    try {
      said = QString("Exported %1 runs to %2.").arg(ExportRuns(db, filter, path.toStdString(), format)).arg(path);
    } catch (const TExportError& error) {
      said = QString("The export failed: %1.").arg(error.what());
      problem = true;
    }
    return [said, problem](THistoryWindow& w) { w.Say(said, problem); };
  });
}

}  // namespace station
