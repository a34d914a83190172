#include "BenchPanel.h"

namespace sim {

TBenchPanel::TBenchPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("BenchPanel");
  setWindowTitle("Simulated bench");
}

}  // namespace sim
