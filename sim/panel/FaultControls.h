// The fault controls of the bench panel: every fault the simulator can put
// on one board, each set with its own button and cleared all together.
#pragma once

#include <QGroupBox>

class QCheckBox;
class QSpinBox;

namespace sim {

class TFaultControls : public QGroupBox {
  Q_OBJECT

 public:
  explicit TFaultControls(QWidget* parent = nullptr);

 signals:
  void Changed();

 private:
  int Slot() const;

  QSpinBox* FaultSlot_ = nullptr;
  QCheckBox* Stalled_ = nullptr;
};

}  // namespace sim
