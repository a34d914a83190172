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
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "HistoryModel.h"
#include "LogView.h"
#include "ParetoChart.h"
#include "records/Export.h"
#include "records/RunRows.h"

namespace station {

namespace {

// A filter follows the typing once it pauses.
constexpr int kTypingPauseMs = 250;
constexpr int kDefaultDays = 30;

QFont LogFont() {
  QFont font;
  font.setFamilies({"Consolas", "Liberation Mono", "DejaVu Sans Mono"});
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(11);
  return font;
}

int64_t StartOfDay(const QDate& date) { return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch(); }

}  // namespace

THistoryWindow::THistoryWindow(TOpen open, QWidget* parent) : QWidget(parent, Qt::Window), Open_(std::move(open)) {
  setObjectName("HistoryWindow");
  setWindowTitle("History");
  resize(1100, 720);
  CreateControls();
  Refresh();
}

THistoryWindow::~THistoryWindow() {
  // The log views read the line stores: they go first.
  delete ResultLog_;
  delete DetailLog_;
}

void THistoryWindow::CreateControls() {
  SerialFilter_ = new QLineEdit(this);
  SerialFilter_->setObjectName("HistorySerialFilter");
  SerialFilter_->setPlaceholderText("Serial contains...");
  SerialFilter_->setClearButtonEnabled(true);
  VerdictFilter_ = new QComboBox(this);
  VerdictFilter_->setObjectName("HistoryVerdictFilter");
  VerdictFilter_->addItem("Any verdict");
  for (TRunVerdict verdict : {TRunVerdict::rvPass, TRunVerdict::rvFail, TRunVerdict::rvNotRun,
                              TRunVerdict::rvInterrupted, TRunVerdict::rvRunning})
    VerdictFilter_->addItem(RunVerdictText(verdict), static_cast<int>(verdict));
  From_ = new QDateEdit(QDate::currentDate().addDays(-kDefaultDays + 1), this);
  From_->setObjectName("HistoryFrom");
  To_ = new QDateEdit(QDate::currentDate(), this);
  To_->setObjectName("HistoryTo");
  for (QDateEdit* edit : {From_, To_}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
  }
  AllDates_ = new QCheckBox("All dates", this);
  AllDates_->setObjectName("HistoryAllDates");
  auto* refresh = new QPushButton("Refresh", this);
  refresh->setObjectName("HistoryRefresh");
  auto* exportCsv = new QPushButton("Export CSV...", this);
  exportCsv->setObjectName("HistoryExportCsv");
  auto* exportJson = new QPushButton("Export JSON...", this);
  exportJson->setObjectName("HistoryExportJson");

  auto* filters = new QHBoxLayout;
  filters->addWidget(SerialFilter_, 2);
  filters->addWidget(VerdictFilter_);
  filters->addWidget(new QLabel("From", this));
  filters->addWidget(From_);
  filters->addWidget(new QLabel("to", this));
  filters->addWidget(To_);
  filters->addWidget(AllDates_);
  filters->addStretch(1);
  filters->addWidget(refresh);
  filters->addWidget(exportCsv);
  filters->addWidget(exportJson);

  Model_ = new THistoryModel(this);
  Table_ = new QTableView(this);
  Table_->setObjectName("HistoryTable");
  Table_->setModel(Model_);
  Table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Table_->verticalHeader()->hide();
  Table_->verticalHeader()->setDefaultSectionSize(18);
  Table_->horizontalHeader()->setStretchLastSection(true);
  Table_->setColumnWidth(THistoryModel::hcTime, 130);
  Table_->setColumnWidth(THistoryModel::hcFirstFailure, 200);

  Yield_ = new QLabel(this);
  Yield_->setObjectName("HistoryYield");
  Yield_->setWordWrap(true);
  Pareto_ = new TParetoChart(this);
  Pareto_->setObjectName("HistoryPareto");
  auto* summary = new QWidget(this);
  auto* summaryLayout = new QVBoxLayout(summary);
  summaryLayout->setContentsMargins(0, 0, 0, 0);
  summaryLayout->addWidget(Yield_);
  summaryLayout->addWidget(new QLabel("Failures by first failing section and test:", this));
  summaryLayout->addWidget(Pareto_, 1);

  ResultLog_ = new TLogView(ResultLines_, this);
  ResultLog_->setObjectName("HistoryResultLog");
  DetailLog_ = new TLogView(DetailLines_, this);
  DetailLog_->setObjectName("HistoryDetailLog");
  for (TLogView* view : {ResultLog_, DetailLog_}) view->setFont(LogFont());

  auto* top = new QSplitter(Qt::Horizontal, this);
  top->addWidget(Table_);
  top->addWidget(summary);
  top->setStretchFactor(0, 3);
  top->setStretchFactor(1, 1);
  auto* logs = new QSplitter(Qt::Horizontal, this);
  logs->addWidget(ResultLog_);
  logs->addWidget(DetailLog_);
  auto* whole = new QSplitter(Qt::Vertical, this);
  whole->addWidget(top);
  whole->addWidget(logs);

  Message_ = new QLabel(this);
  Message_->setObjectName("HistoryMessage");
  Message_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(whole, 1);
  layout->addWidget(Message_);

  TypingPause_ = new QTimer(this);
  TypingPause_->setSingleShot(true);
  TypingPause_->setInterval(kTypingPauseMs);
  connect(TypingPause_, &QTimer::timeout, this, &THistoryWindow::Refresh);
  connect(SerialFilter_, &QLineEdit::textChanged, TypingPause_, qOverload<>(&QTimer::start));
  connect(SerialFilter_, &QLineEdit::returnPressed, this, &THistoryWindow::Refresh);
  // The verdict narrows the table only: the yield and the Pareto are of every
  // run of the period.
  connect(VerdictFilter_, &QComboBox::currentIndexChanged, this, &THistoryWindow::ShowRuns);
  connect(From_, &QDateEdit::dateChanged, this, &THistoryWindow::Refresh);
  connect(To_, &QDateEdit::dateChanged, this, &THistoryWindow::Refresh);
  connect(AllDates_, &QCheckBox::toggled, this, [this](bool all) {
    From_->setEnabled(!all);
    To_->setEnabled(!all);
    Refresh();
  });
  connect(refresh, &QPushButton::clicked, this, &THistoryWindow::Refresh);
  connect(exportCsv, &QPushButton::clicked, this, [this] { Export("csv"); });
  connect(exportJson, &QPushButton::clicked, this, [this] { Export("json"); });
  connect(Table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &THistoryWindow::ShowSelectedRun);
}

THistoryFilter THistoryWindow::Filter() const {
  THistoryFilter filter;
  filter.SerialContains = SerialFilter_->text().trimmed().toStdString();
  if (VerdictFilter_->currentIndex() > 0)
    filter.Verdict = static_cast<TRunVerdict>(VerdictFilter_->currentData().toInt());
  if (!AllDates_->isChecked()) {
    filter.FromMs = StartOfDay(From_->date());
    filter.ToMs = StartOfDay(To_->date().addDays(1));
  }
  return filter;
}

void THistoryWindow::Say(const QString& message, bool problem) {
  Message_->setText(message);
  Message_->setStyleSheet(problem ? "color: rgb(190, 0, 0); font-weight: bold;" : "");
}

void THistoryWindow::Refresh() {
  TypingPause_->stop();
  ShowRuns();
  ShowSummary();
}

void THistoryWindow::ShowRuns() {
  Say({}, false);
  try {
    if (!Db_) Db_ = Open_();
  } catch (const TDbError& error) {
    Db_.reset();
    Say(QString("The records cannot be read: %1.").arg(QString::fromStdString(error.what())), true);
  }
  Model_->Show(Db_.get(), Filter());
  if (!Model_->Error().isEmpty()) {
    Say(QString("The records cannot be read: %1.").arg(Model_->Error()), true);
    Db_.reset();  // opened afresh next time
  }
  ResultLines_.Clear();
  DetailLines_.Clear();
  ResultLog_->Refresh();
  DetailLog_->Refresh();
}

void THistoryWindow::ShowSummary() {
  if (!Db_) {
    Yield_->clear();
    Pareto_->SetBars({});
    return;
  }
  try {
    const THistoryFilter filter = Filter();
    const TYield yield = QueryYield(*Db_, filter);
    Yield_->setText(QString("Runs: %1    Boards: %2    First-pass yield: %3")
                        .arg(yield.Runs)
                        .arg(yield.Boards)
                        .arg(yield.NewBoards ? QString("%1% (%2 of %3 new boards)")
                                                   .arg(100.0 * yield.FirstPassYield(), 0, 'f', 1)
                                                   .arg(yield.FirstPass)
                                                   .arg(yield.NewBoards)
                                             : QString("-")));
    Pareto_->SetBars(QueryPareto(*Db_, filter));
  } catch (const TDbError& error) {
    Say(QString("The records cannot be read: %1.").arg(QString::fromStdString(error.what())), true);
  }
}

void THistoryWindow::ShowSelectedRun() {
  ResultLines_.Clear();
  DetailLines_.Clear();
  const THistoryRow* row = Model_->Row(Table_->currentIndex().row());
  if (row && Db_) {
    try {
      if (const auto record = LoadRun(*Db_, row->RunId)) {
        ResultLines_.Add(record->ResultLog);
        DetailLines_.Add(record->DetailLog);
      }
    } catch (const TDbError& error) {
      Say(QString("The run cannot be read: %1.").arg(QString::fromStdString(error.what())), true);
    }
  }
  ResultLog_->Refresh();
  DetailLog_->Refresh();
}

void THistoryWindow::Export(const QString& extension) {
  if (!Db_) return;
  THistoryFilter filter = Filter();
  const QModelIndexList selected = Table_->selectionModel()->selectedRows();
  for (const QModelIndex& index : selected)
    if (const THistoryRow* row = Model_->Row(index.row())) filter.RunIds.push_back(row->RunId);
  const QString what = selected.isEmpty() ? "the runs shown" : QString("the %1 selected runs").arg(selected.size());
  QString path = QFileDialog::getSaveFileName(this, "Export " + what, "runs." + extension,
                                              extension == "csv" ? "CSV (*.csv)" : "JSON (*.json)");
  if (path.isEmpty()) return;
  if (!path.endsWith("." + extension, Qt::CaseInsensitive)) path += "." + extension;
  try {
    const int64_t written = ExportRuns(*Db_, filter, path.toStdString(),
                                       extension == "csv" ? TExportFormat::efCsv : TExportFormat::efJson);
    Say(QString("Exported %1 runs to %2.").arg(written).arg(path), false);
  } catch (const std::exception& error) {
    Say(QString("The export failed: %1.").arg(error.what()), true);
  }
}

}  // namespace station
