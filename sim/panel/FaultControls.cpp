/*
 * Builds a form that sets faults on one board at a time. A row's Set button passes its fields,
 * with the slot chosen at that moment, to a fault function of the bench and then emits Changed.
 * The order matters: a listener that rereads the bench on Changed must already find the fault
 * there. The form does not read faults back from the bench, so a row's fields show what was
 * entered, not what is set.
 */
#include "FaultControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "SimBench.h"

namespace sim {

namespace {

template <typename TWidget>
TWidget* Named(TWidget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLineEdit* HexEdit(const char* name, const char* placeholder) {
  auto* edit = Named(new QLineEdit, name);
  edit->setPlaceholderText(placeholder);
  edit->setMaximumWidth(90);
  return edit;
}

// No error is asked for, so empty or unreadable text counts as 0, which in a mask means no bits.
// Input is hexadecimal even without a prefix: 10 is 16.
uint32_t HexValue(const QLineEdit* edit) { return edit->text().trimmed().toUInt(nullptr, 16); }

QSpinBox* Spin(const char* name, int low, int high, int value) {
  auto* spin = Named(new QSpinBox, name);
  spin->setRange(low, high);
  spin->setValue(value);
  return spin;
}

QComboBox* OperationBox(const char* name) {
  auto* box = Named(new QComboBox, name);
  for (int op = 0; op < kOpCount; ++op) box->addItem(OpName(static_cast<TOp>(op)), op);
  // Works because the items are added in enum order from 0, so an operation's number is also its
  // index.
  box->setCurrentIndex(static_cast<int>(TOp::opStreamFrame));
  return box;
}

TOp Operation(const QComboBox* box) { return static_cast<TOp>(box->currentData().toInt()); }

// A row of the form: the fields, then the button that applies them.
QWidget* Row(const QList<QWidget*>& widgets) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* widget : widgets) layout->addWidget(widget);
  layout->addStretch();
  return row;
}

}  // namespace

TFaultControls::TFaultControls(QWidget* parent) : QGroupBox("Faults on the board in slot", parent) {
  setObjectName("FaultControls");
  auto* form = new QFormLayout(this);
  FaultSlot_ = Spin("FaultSlot", 0, 31, 1);
  auto* clear = Named(new QPushButton("Clear all faults"), "ClearFaults");
  form->addRow("Slot", Row({FaultSlot_, clear}));
  connect(clear, &QPushButton::clicked, this, [this] {
    // Also thaws calls frozen on the board, though the form has no row for freezing.
    ClearFaults(Slot());
    emit Changed();
  });

  // Each row: its fields and a button that sets them on the board.
  auto addRow = [&](const char* label, std::initializer_list<QWidget*> fields, const char* button,
                    std::function<void()> apply) {
    auto* set = Named(new QPushButton("Set"), button);
    QList<QWidget*> all(fields);
    all << set;
    form->addRow(label, Row(all));
    // Copies apply, since the parameter is gone by the time of a click. The row lambdas likewise
    // copy their field pointers, which are locals of the constructor.
    connect(set, &QPushButton::clicked, this, [this, apply] {
      apply();
      emit Changed();
    });
  };

  auto* readHigh = HexEdit("ReadStuckHigh", "high mask");
  auto* readLow = HexEdit("ReadStuckLow", "low mask");
  addRow("Lines read stuck", {readHigh, readLow}, "SetReadStuck",
         [=, this] { SetReadStuck(Slot(), HexValue(readHigh), HexValue(readLow)); });
  // Low wins where both masks name a bit: data 0x0F with high 0x11 and low 0x01 gives 0x1E.
  auto* driveHigh = HexEdit("DriveStuckHigh", "high mask");
  auto* driveLow = HexEdit("DriveStuckLow", "low mask");
  addRow("Lines driven stuck", {driveHigh, driveLow}, "SetDriveStuck",
         [=, this] { SetDriveStuck(Slot(), HexValue(driveHigh), HexValue(driveLow)); });
  // The index is hexadecimal too and counts from 0: 10 names the 17th word received. The mask is
  // cut to its low 16 bits, the width of a stream word.
  auto* corruptWord = HexEdit("CorruptWord", "word index");
  auto* corruptMask = HexEdit("CorruptMask", "XOR mask");
  addRow("Received word corrupted", {corruptWord, corruptMask}, "AddCorruptWord", [=, this] {
    CorruptReceivedWord(Slot(), HexValue(corruptWord), static_cast<uint16_t>(HexValue(corruptMask)));
  });
  auto* bitsHigh = HexEdit("StreamStuckHigh", "high mask");
  auto* bitsLow = HexEdit("StreamStuckLow", "low mask");
  addRow("Stream bits stuck", {bitsHigh, bitsLow}, "SetStreamStuck", [=, this] {
    SetStreamStuckBits(Slot(), static_cast<uint16_t>(HexValue(bitsHigh)), static_cast<uint16_t>(HexValue(bitsLow)));
  });
  auto* shortBytes = Spin("ShortBytes", 0, 1 << 20, 8192);
  auto* shortTimes = Spin("ShortTimes", -1, 1000, 1);
  shortTimes->setSpecialValueText("every call");
  addRow("Short receives (bytes, calls)", {shortBytes, shortTimes}, "SetShortReceive",
         [=, this] { SetShortReceive(Slot(), static_cast<uint32_t>(shortBytes->value()), shortTimes->value()); });
  // Added to the reported count after the words are moved: 4 bytes claim two words that the buffer
  // did not get.
  auto* overBytes = Spin("OverReportedBytes", 0, 1 << 20, 4);
  addRow("Receives report more bytes than moved", {overBytes}, "SetOverReported",
         [=, this] { SetOverReportedBytes(Slot(), static_cast<uint32_t>(overBytes->value())); });
  auto* slowMs = Spin("SlowMs", 0, 60'000, 5);
  addRow("Each frame call takes (ms)", {slowMs}, "SetSlowCalls",
         [=, this] { SetSlowCalls(Slot(), std::chrono::milliseconds(slowMs->value())); });
  auto* unplugOp = OperationBox("UnplugOp");
  auto* unplugN = Spin("UnplugCall", 1, 1'000'000, 1);
  addRow("Unplugged on call", {unplugOp, unplugN}, "SetUnplugOnCall",
         [=, this] { UnplugOnCall(Slot(), Operation(unplugOp), unplugN->value()); });
  auto* failOp = OperationBox("FailOp");
  // Starts at 1 because 0 is the success code.
  auto* failCode = Spin("FailCode", 1, 100'000, 31);
  auto* failTimes = Spin("FailTimes", -1, 1'000'000, 1);
  failTimes->setSpecialValueText("always");
  // With after 3 and times 2, three calls succeed, the next two fail and later ones succeed again.
  auto* failAfter = Spin("FailAfter", 0, 1'000'000, 0);
  addRow("Fails (code, times, after)", {failOp, failCode, failTimes, failAfter}, "SetFailCall", [=, this] {
    FailCall(Slot(), Operation(failOp), static_cast<uint32_t>(failCode->value()), failTimes->value(),
             failAfter->value());
  });

  Stalled_ = Named(new QCheckBox("Stream stalled (frame calls wait until the stream is closed)"), "Stalled");
  form->addRow("", Stalled_);
  // Acts on the toggle itself, with no Set button, on the slot chosen at that moment.
  connect(Stalled_, &QCheckBox::toggled, this, [this](bool on) {
    SetStalled(Slot(), on);
    emit Changed();
  });
}

int TFaultControls::Slot() const { return FaultSlot_->value(); }

}  // namespace sim
