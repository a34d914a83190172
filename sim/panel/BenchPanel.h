// The bench panel: the simulated bench in the operator's hands, live. Its
// slots with PID and role, plugging and unplugging, the cable, the named
// scenarios, faults per board, what is set now and the last library calls.
// Every change takes effect at once, also while a run is going on: the run
// meets it at its next library call.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace sim {

class TFaultControls;

class TBenchPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TBenchPanel(QWidget* parent = nullptr);

  // Shows the bench as it is now (also every 250 ms by itself).
  void Refresh();

 private:
  QWidget* CreateSlotControls();
  QWidget* CreateCableControls();
  void PlugClick();
  void UnplugClick();
  void ApplyScenarioClick();
  void CableToggled(bool connected);

  QComboBox* ScenarioBox_ = nullptr;
  QTableWidget* SlotTable_ = nullptr;
  QSpinBox* PlugSlot_ = nullptr;
  QComboBox* PlugPid_ = nullptr;
  QCheckBox* PlugReference_ = nullptr;
  QSpinBox* PlugFifoKiB_ = nullptr;
  QCheckBox* CableConnected_ = nullptr;
  QSpinBox* CableA_ = nullptr;
  QSpinBox* CableB_ = nullptr;
  TFaultControls* Faults_ = nullptr;
  QPlainTextEdit* FaultSummary_ = nullptr;
  QPlainTextEdit* TraceView_ = nullptr;
  QTimer* RefreshTimer_ = nullptr;
};

}  // namespace sim
