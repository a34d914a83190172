/*
 * Draws a line store it does not own, reading the lines afresh at each paint. Changes arrive
 * through ScheduleRefresh, whose timer leads to Refresh, which fits the scroll bar to the store
 * and asks for a repaint. Following_ decides how paintEvent works: up from the last line while the
 * end is followed, down from the scroll bar's line otherwise. The store must outlive the view.
 */
#include "LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace station {

namespace {

constexpr int kRefreshMs = 40;  // at most 25 repaints a second
constexpr int kMargin = 2;

}  // namespace

TLogView::TLogView(const TLineStore& lines, QWidget* parent) : QAbstractScrollArea(parent), Lines_(lines) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  RefreshTimer_.setSingleShot(true);
  RefreshTimer_.setInterval(kRefreshMs);
  connect(&RefreshTimer_, &QTimer::timeout, this, &TLogView::Refresh);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Scrolling back to the bottom takes up following again; any other position ends it.
    Following_ = value >= verticalScrollBar()->maximum();
    viewport()->update();
  });
}

void TLogView::ScheduleRefresh() {
  // A running timer is left alone: restarting it would let steady additions put the repaint off
  // for as long as they last.
  if (!RefreshTimer_.isActive()) RefreshTimer_.start();
}

void TLogView::Refresh() {
  RefreshTimer_.stop();
  UpdateScrollBar();
  viewport()->update();
}

QString TLogView::Text() const {
  QStringList lines;
  lines.reserve(Lines_.Count());
  for (int i = 0; i < Lines_.Count(); ++i) lines << QString::fromStdString(Lines_.Line(i));
  return lines.join('\n');
}

int TLogView::RowsOnScreen() const {
  return std::max(1, (viewport()->height() - 2 * kMargin) / fontMetrics().lineSpacing());
}

int TLogView::Columns() const {
  const int charWidth = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
  // At least 1, because paintEvent steps through a line by this number and would not advance on 0.
  return std::max(1, (viewport()->width() - 2 * kMargin) / charWidth);
}

// The scroll bar counts lines of the log; a wrapped line counts once.
void TLogView::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const bool follow = Following_;
  // A changed range can move the bar's value, and its signal would then set Following_ as if the
  // operator had scrolled.
  const QSignalBlocker block(bar);
  // 1000 lines with 25 rows on screen give a range up to 975.
  bar->setRange(0, std::max(0, Lines_.Count() - RowsOnScreen()));
  bar->setPageStep(RowsOnScreen());
  if (follow) bar->setValue(bar->maximum());
  Following_ = follow;
}

void TLogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics = fontMetrics();
  const int lineHeight = metrics.lineSpacing();
  const int columns = Columns();
  const int height = viewport()->height();

  // Rows of one log line, wrapped at the column count (the font is fixed-pitch).
  auto rowsOf = [&](int index) {
    const QString text = QString::fromStdString(Lines_.Line(index));
    QStringList rows;
    // 200 characters at 80 columns give rows of 80, 80 and 40; an empty line still gives one empty
    // row.
    for (int at = 0; at < text.size() || rows.isEmpty(); at += columns) rows << text.mid(at, columns);
    return rows;
  };

  if (Following_ && verticalScrollBar()->value() >= verticalScrollBar()->maximum()) {
    // At the end of the log: the last line sits at the bottom edge, unless
    // the whole log fits, which then starts at the top.
    const int screenRows = std::max(1, (height - 2 * kMargin) / lineHeight);
    QStringList tail;
    for (int index = Lines_.Count() - 1; index >= 0 && tail.size() < screenRows; --index) {
      // Rows are taken from the end of the line, so a line too long for the space left shows its
      // last rows.
      QStringList rows = rowsOf(index);
      while (!rows.isEmpty() && tail.size() < screenRows) tail.prepend(rows.takeLast());
    }
    int y = tail.size() < screenRows ? kMargin : height - kMargin - tail.size() * lineHeight;
    for (const QString& row : tail) {
      // drawText places the baseline, hence the ascent.
      painter.drawText(kMargin, y + metrics.ascent(), row);
      y += lineHeight;
    }
    return;
  }
  int y = kMargin;
  for (int index = verticalScrollBar()->value(); index < Lines_.Count() && y < height; ++index)
    for (const QString& row : rowsOf(index)) {
      painter.drawText(kMargin, y + metrics.ascent(), row);
      y += lineHeight;
    }
}

void TLogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

void TLogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("Copy all"), this, [this] { QApplication::clipboard()->setText(Text()); });
  menu.exec(event->globalPos());
}

void TLogView::keyPressEvent(QKeyEvent* event) {
  // The view has no selection, so Select All copies the whole log as well.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
    QApplication::clipboard()->setText(Text());
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace station
