// The bench panel: the simulated bench's slots, cable and faults, live.
#pragma once

#include <QWidget>

namespace sim {

class TBenchPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TBenchPanel(QWidget* parent = nullptr);
};

}  // namespace sim
