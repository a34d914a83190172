// The failures that cost the most: failed runs by first failing section and
// test, one bar each, largest first, painted plainly.
#pragma once

#include <QWidget>
#include <vector>

#include "records/History.h"

namespace station {

class TParetoChart : public QWidget {
  Q_OBJECT

 public:
  explicit TParetoChart(QWidget* parent = nullptr);
  void SetBars(std::vector<TParetoBar> bars);
  const std::vector<TParetoBar>& Bars() const { return Bars_; }
  // "Fast DIO: Test 2", with the station when bars are split by station.
  static QString Label(const TParetoBar& bar);

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override { return {320, 200}; }

 private:
  std::vector<TParetoBar> Bars_;
};

}  // namespace station
