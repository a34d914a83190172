/*
 * Turns clicks into calls of the bench API, such as Plug, Connect or SetUpScenario, and draws the
 * bench as it then stands. The panel holds no model of its own: Refresh rebuilds the table and
 * texts from Slots, Cable and TraceTail, so changes made by other threads show up as well.
 * Handlers call the API first and Refresh after it, so the effect is visible without waiting for
 * the timer.
 */
#include "BenchPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "FaultControls.h"
#include "Scenarios.h"
#include "SimBench.h"

namespace sim {

namespace {

constexpr int kRefreshMs = 250;
constexpr size_t kTraceLines = 12;

// Hands the widget back with its own type, so creation and naming fit in one expression. The names
// serve as keys for findChild.
template <typename TWidget>
TWidget* Named(TWidget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QPushButton* Button(const char* name, const QString& text) { return Named(new QPushButton(text), name); }

QPlainTextEdit* ReadOnlyText(const char* name) {
  auto* text = Named(new QPlainTextEdit, name);
  text->setReadOnly(true);
  text->setFont(QFont("Monospace", 8));
  return text;
}

QString PidText(uint32_t pid) { return "0x" + QString::number(pid, 16).toUpper(); }

}  // namespace

// Qt::Window keeps this a window of its own even under a parent, which still deletes it. The
// widgets and inner layouts made without a parent get one when they join a layout of the window.
TBenchPanel::TBenchPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("BenchPanel");
  setWindowTitle("Simulated bench");
  auto* columns = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  auto* scenarios = new QGroupBox("Scenario");
  auto* scenarioRow = new QHBoxLayout(scenarios);
  ScenarioBox_ = Named(new QComboBox, "ScenarioBox");
  for (const auto& scenario : Scenarios())
    ScenarioBox_->addItem(QString::fromStdString(scenario.Name), QString::fromStdString(scenario.Name));
  for (int i = 0; i < ScenarioBox_->count(); ++i)
    ScenarioBox_->setItemData(i, QString::fromStdString(Scenarios()[static_cast<size_t>(i)].Description),
                              Qt::ToolTipRole);
  auto* apply = Button("ApplyScenario", "Set up");
  scenarioRow->addWidget(ScenarioBox_, 1);
  scenarioRow->addWidget(apply);
  connect(apply, &QPushButton::clicked, this, &TBenchPanel::ApplyScenarioClick);
  left->addWidget(scenarios);
  left->addWidget(CreateSlotControls());
  left->addWidget(CreateCableControls());

  Faults_ = new TFaultControls;
  connect(Faults_, &TFaultControls::Changed, this, &TBenchPanel::Refresh);
  right->addWidget(Faults_);
  right->addWidget(new QLabel("Set now"));
  FaultSummary_ = ReadOnlyText("FaultSummary");
  right->addWidget(FaultSummary_, 1);
  right->addWidget(new QLabel("Last library calls"));
  TraceView_ = ReadOnlyText("TraceView");
  right->addWidget(TraceView_, 1);

  RefreshTimer_ = Named(new QTimer(this), "RefreshTimer");
  RefreshTimer_->setInterval(kRefreshMs);
  connect(RefreshTimer_, &QTimer::timeout, this, &TBenchPanel::Refresh);
  RefreshTimer_->start();
  // Fills the window at once instead of after the first 250 ms. It has to come last, as it writes
  // to widgets from all the groups above.
  Refresh();
}

QWidget* TBenchPanel::CreateSlotControls() {
  auto* group = new QGroupBox("Slots");
  auto* layout = new QVBoxLayout(group);
  SlotTable_ = Named(new QTableWidget(0, 4), "SlotTable");
  SlotTable_->setHorizontalHeaderLabels({"Slot", "PID", "Role", "FIFO"});
  SlotTable_->verticalHeader()->hide();
  SlotTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Refresh replaces the cells on each run, so text typed into them would be lost and never reach
  // the bench.
  SlotTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SlotTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(SlotTable_);

  auto* plug = new QFormLayout;
  PlugSlot_ = Named(new QSpinBox, "PlugSlot");
  PlugSlot_->setRange(0, 31);
  PlugSlot_->setValue(2);
  PlugPid_ = Named(new QComboBox, "PlugPid");
  PlugPid_->setEditable(true);
  PlugPid_->addItems({"0x800C", "0x800D", "0x800E", "0x800F"});
  PlugReference_ = Named(new QCheckBox("reference marker in its EEPROM"), "PlugReference");
  PlugFifoKiB_ = Named(new QSpinBox, "PlugFifoKiB");
  PlugFifoKiB_->setRange(0, 1024);
  // Shown in place of 0, the value that makes the board take its FIFO size from the PID.
  PlugFifoKiB_->setSpecialValueText("as the PID says");
  PlugFifoKiB_->setSuffix(" KiB");
  plug->addRow("Slot", PlugSlot_);
  plug->addRow("PID", PlugPid_);
  plug->addRow("", PlugReference_);
  plug->addRow("FIFO", PlugFifoKiB_);
  layout->addLayout(plug);

  auto* buttons = new QHBoxLayout;
  auto* plugButton = Button("PlugButton", "Plug in");
  auto* unplugButton = Button("UnplugButton", "Unplug");
  auto* resetButton = Button("ResetButton", "Default bench");
  buttons->addWidget(plugButton);
  buttons->addWidget(unplugButton);
  buttons->addWidget(resetButton);
  layout->addLayout(buttons);
  connect(plugButton, &QPushButton::clicked, this, &TBenchPanel::PlugClick);
  connect(unplugButton, &QPushButton::clicked, this, &TBenchPanel::UnplugClick);
  connect(resetButton, &QPushButton::clicked, this, [this] {
    ResetToDefault();
    Refresh();
  });
  // Picking a slot in the table aims the slot fields at it.
  connect(SlotTable_, &QTableWidget::cellClicked, this, [this](int row, int) {
    // The row number is not the slot: with boards in slots 0 and 5, row 1 is slot 5, so the index
    // is read from the first column.
    const int index = SlotTable_->item(row, 0)->text().toInt();
    PlugSlot_->setValue(index);
    // The fault form's field is reached by its object name, which must stay the same as in
    // FaultControls.cpp.
    findChild<QSpinBox*>("FaultSlot")->setValue(index);
  });
  return group;
}

QWidget* TBenchPanel::CreateCableControls() {
  auto* group = new QGroupBox("Cable");
  auto* row = new QHBoxLayout(group);
  CableConnected_ = Named(new QCheckBox("connected, slots"), "CableConnected");
  CableA_ = Named(new QSpinBox, "CableA");
  CableB_ = Named(new QSpinBox, "CableB");
  for (QSpinBox* end : {CableA_, CableB_}) end->setRange(0, 31);
  CableB_->setValue(1);
  row->addWidget(CableConnected_);
  row->addWidget(CableA_);
  row->addWidget(new QLabel("and"));
  row->addWidget(CableB_);
  row->addStretch();
  connect(CableConnected_, &QCheckBox::toggled, this, &TBenchPanel::CableToggled);
  return group;
}

void TBenchPanel::PlugClick() {
  bool ok = false;
  // Base 0 lets the prefix decide: 0x800C is read as hexadecimal, and 32780 gives the same PID in
  // decimal.
  const uint32_t pid = PlugPid_->currentText().trimmed().toUInt(&ok, 0);
  if (!ok) return;
  TBoardSpec board = PlugReference_->isChecked() ? ReferenceBoard(pid) : TestBoard(pid);
  board.FifoBytes = static_cast<uint32_t>(PlugFifoKiB_->value()) * 1024;
  Plug(PlugSlot_->value(), board);
  Refresh();
}

void TBenchPanel::UnplugClick() {
  Unplug(PlugSlot_->value());
  Refresh();
}

void TBenchPanel::ApplyScenarioClick() {
  // Starts from the default bench, so boards, cable and faults set by hand before are dropped.
  SetUpScenario(ScenarioBox_->currentData().toString().toStdString());
  Refresh();
}

void TBenchPanel::CableToggled(bool connected) {
  if (connected)
    Connect(CableA_->value(), CableB_->value());
  else
    Disconnect();
  Refresh();
}

// Slots, cable and trace are read in separate calls, between which another thread may change the
// bench, so the parts can disagree until the next run.
void TBenchPanel::Refresh() {
  const std::vector<TSlotInfo> boards = Slots();
  SlotTable_->setRowCount(static_cast<int>(boards.size()));
  QStringList summary;
  for (size_t i = 0; i < boards.size(); ++i) {
    const TSlotInfo& board = boards[i];
    const int row = static_cast<int>(i);
    // The table owns its items and deletes the one it replaces, so the new items of each run do
    // not pile up.
    SlotTable_->setItem(row, 0, new QTableWidgetItem(QString::number(board.Index)));
    SlotTable_->setItem(row, 1, new QTableWidgetItem(PidText(board.Pid)));
    SlotTable_->setItem(row, 2, new QTableWidgetItem(board.Reference ? "reference" : "test board"));
    SlotTable_->setItem(row, 3, new QTableWidgetItem(QString::number(board.FifoBytes / 1024) + " KiB"));
    for (const std::string& fault : board.Faults)
      summary << QString("slot %1: %2").arg(board.Index).arg(QString::fromStdString(fault));
  }
  const auto [a, b] = Cable();
  {
    // Without the block, a cable laid by a scenario, say between slots 2 and 3, would tick the
    // box, run CableToggled and call Connect with the old slots still in the spin boxes, which are
    // updated only further down.
    const QSignalBlocker block(CableConnected_);
    CableConnected_->setChecked(a >= 0 && b >= 0);
  }
  // With no cable the spin boxes are left alone, so the operator can pick both ends before ticking
  // the box.
  if (a >= 0 && b >= 0) {
    CableA_->setValue(a);
    CableB_->setValue(b);
  } else {
    summary << "no cable";
  }
  if (summary.isEmpty()) summary << "no faults";
  FaultSummary_->setPlainText(summary.join('\n'));
  QStringList calls;
  for (const std::string& call : TraceTail(kTraceLines)) calls << QString::fromStdString(call);
  TraceView_->setPlainText(calls.join('\n'));
}

}  // namespace sim
