/*
 * Draws failed runs as horizontal bars, one row each, with a label on the left and the count after
 * the bar. SetBars stores the rows, reserves height for them and asks for a repaint; paintEvent
 * then works out the whole layout from the stored rows and the current width.
 */
#include "ParetoChart.h"

#include <QPainter>
#include <algorithm>

#include "records/Export.h"

namespace station {

namespace {

constexpr int kBarHeight = 16;
constexpr int kGap = 4;
constexpr int kMargin = 6;
constexpr int kCountWidth = 40;

}  // namespace

TParetoChart::TParetoChart(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(60);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void TParetoChart::SetBars(std::vector<TParetoBar> bars) {
  Bars_ = std::move(bars);
  // Five bars need 2 * 6 + 5 * 20 = 112 pixels; two would need 52 and get the minimum of 60.
  setMinimumHeight(std::max(60, 2 * kMargin + static_cast<int>(Bars_.size()) * (kBarHeight + kGap)));
  update();
}

QString TParetoChart::Label(const TParetoBar& bar) {
  QString label = QString::fromStdString(SectionTitle(bar.Section, bar.Test));
  if (label.isEmpty()) label = "(none named)";
  if (!bar.Station.empty()) label = QString::fromStdString(bar.Station) + " - " + label;
  return label;
}

void TParetoChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (Bars_.empty()) {
    painter.drawText(rect(), Qt::AlignCenter, "No failed runs in this period.");
    return;
  }
  // The first bar sets the scale, so the bars must come largest first.
  const int64_t largest = Bars_.front().Runs;
  // Labels as wide as the widest, up to three fifths of the chart.
  int labelWidth = 0;
  for (const TParetoBar& bar : Bars_)
    labelWidth = std::max(labelWidth, painter.fontMetrics().horizontalAdvance(Label(bar)));
  labelWidth = std::min(labelWidth, width() * 3 / 5);
  const int barSpace = std::max(10, width() - labelWidth - 3 * kMargin - kCountWidth);
  int y = kMargin;
  for (const TParetoBar& bar : Bars_) {
    const QRect label(kMargin, y, labelWidth, kBarHeight);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(Label(bar), Qt::ElideMiddle, labelWidth));
    // With a barSpace of 240 and a largest count of 12, 3 runs give 60 pixels. A zero largest
    // would divide by zero, hence the test.
    const int length = largest > 0 ? static_cast<int>(barSpace * bar.Runs / largest) : 0;
    const QRect barRect(labelWidth + 2 * kMargin, y + 2, std::max(1, length), kBarHeight - 4);
    painter.fillRect(barRect, QColor(200, 40, 40));
    painter.drawText(barRect.right() + kMargin, y, kCountWidth, kBarHeight, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(bar.Runs));
    y += kBarHeight + kGap;
  }
}

}  // namespace station
