/*
 * Paints a log held elsewhere and turns mouse positions back into log lines. ScheduleRefresh
 * starts a timer that ends in Refresh, which fits the scroll bar to the log and asks for a
 * repaint. paintEvent wraps just the lines it needs and notes in Painted_ where each row went;
 * LineAt reads that for the mouse handlers. The scroll bar and the selection count log lines, not
 * wrapped rows. The store is held by reference, so it must outlive the view.
 */
#include "LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include "LogWrap.h"

namespace station {

namespace {

constexpr int kRefreshMs = 40;  // at most 25 repaints a second
constexpr int kMargin = 2;

}  // namespace

TLogView::TLogView(const TLogLines& lines, QWidget* parent) : QAbstractScrollArea(parent), Lines_(lines) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  RefreshTimer_.setSingleShot(true);
  RefreshTimer_.setInterval(kRefreshMs);
  connect(&RefreshTimer_, &QTimer::timeout, this, &TLogView::Refresh);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Scrolling up from the end stops the following, and coming back to the maximum resumes it.
    Following_ = value >= verticalScrollBar()->maximum();
    viewport()->update();
  });
}

void TLogView::ScheduleRefresh() {
  // A running timer is left alone: restarting it at each new line would put the repaint off for as
  // long as lines keep coming.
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
  // At least one row, however low the viewport, so the page step is never zero.
  return std::max(1, (viewport()->height() - 2 * kMargin) / fontMetrics().lineSpacing());
}

int TLogView::Columns() const {
  // One width stands for all characters, which holds only in a fixed-pitch font such as LogFont's.
  const int charWidth = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
  return std::max(1, (viewport()->width() - 2 * kMargin) / charWidth);
}

// The scroll bar counts lines of the log; a wrapped line counts once.
void TLogView::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const bool follow = Following_;
  // Without the block, a new range or value would run the valueChanged handler and change
  // Following_ as if the operator had scrolled.
  const QSignalBlocker block(bar);
  // With 100 lines and 30 rows the range is 0 to 70, the value being the line at the top; a log
  // that fits has the range 0 to 0.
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

  const auto [first, last] = SelectedRange();

  // The rows to show, each with its log line.
  struct TShown {
    QString Text;
    int Line;
  };
  std::vector<TShown> shown;
  int y = kMargin;
  // Painting down from the scroll bar's line would push the end of the log off the screen when
  // lines wrap, so here the rows are gathered from the last line upwards.
  if (Following_ && verticalScrollBar()->value() >= verticalScrollBar()->maximum()) {
    // At the end of the log: the last line sits at the bottom edge, unless
    // the whole log fits, which then starts at the top.
    const size_t screenRows = static_cast<size_t>(std::max(1, (height - 2 * kMargin) / lineHeight));
    // The topmost line may show only its last rows: if the screen has one row left for a line of
    // three, its third is shown.
    for (int index = Lines_.Count() - 1; index >= 0 && shown.size() < screenRows; --index) {
      QStringList rows = WrapRows(QString::fromStdString(Lines_.Line(index)), columns);
      while (!rows.isEmpty() && shown.size() < screenRows) shown.insert(shown.begin(), {rows.takeLast(), index});
    }
    // A height of 340 with rows of 11 holds 30 rows, which then start at 340 - 2 - 330 = 8.
    if (shown.size() == screenRows) y = height - kMargin - static_cast<int>(shown.size()) * lineHeight;
  } else {
    // The last line taken adds all its rows, even those below the edge.
    for (int index = verticalScrollBar()->value(), bottom = kMargin; index < Lines_.Count() && bottom < height; ++index)
      for (const QString& row : WrapRows(QString::fromStdString(Lines_.Line(index)), columns)) {
        shown.push_back({row, index});
        bottom += lineHeight;
      }
  }

  // Kept from the paint, so a click finds the line the operator sees even if the store has changed
  // since.
  Painted_.clear();
  for (const TShown& row : shown) {
    // Compared by log line, so all rows of a wrapped line light up together.
    const bool selected = row.Line >= first && row.Line <= last;
    if (selected) painter.fillRect(0, y, viewport()->width(), lineHeight, palette().color(QPalette::Highlight));
    painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(kMargin, y + metrics.ascent(), row.Text);
    Painted_.push_back({y, row.Line});
    y += lineHeight;
  }
}

int TLogView::LineAt(int y) const {
  const int lineHeight = fontMetrics().lineSpacing();
  for (const TRow& row : Painted_)
    if (y >= row.Top && y < row.Top + lineHeight) return row.Line;
  // The margin or the space below the last row.
  return -1;
}

void TLogView::Select(int anchor, int current) {
  Anchor_ = anchor;
  Current_ = current;
  viewport()->update();
}

std::pair<int, int> TLogView::SelectedRange() const {
  // First above last makes the range empty: loops over it do not run and no row matches.
  if (Anchor_ < 0 || Current_ < 0 || Lines_.Count() == 0) return {-1, -2};
  const int last = Lines_.Count() - 1;
  // Anchor 5 and current 12 in a log of 8 lines give 5 to 7.
  return {std::min(std::min(Anchor_, Current_), last), std::min(std::max(Anchor_, Current_), last)};
}

bool TLogView::HasSelection() const {
  const auto [first, last] = SelectedRange();
  return first <= last;
}

QString TLogView::SelectedText() const {
  const auto [first, last] = SelectedRange();
  QStringList lines;
  for (int i = first; i <= last; ++i) lines << QString::fromStdString(Lines_.Line(i));
  return lines.join('\n');
}

QFont LogFont() {
  QFont font;
  font.setFamilies({"Consolas", "Liberation Mono", "DejaVu Sans Mono"});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(11);
  return font;
}

namespace {

// The pointer's height in the viewport.
int PointerY(const QMouseEvent* event) { return event->position().toPoint().y(); }

}  // namespace

void TLogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int line = LineAt(PointerY(event));
  // Shift extends from the old anchor; a click beside the rows clears the selection.
  if (event->modifiers() & Qt::ShiftModifier && Anchor_ >= 0 && line >= 0)
    Select(Anchor_, line);
  else
    Select(line, line);
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || Anchor_ < 0) return QAbstractScrollArea::mouseMoveEvent(event);
  const int line = LineAt(PointerY(event));
  // Dragging off the rows keeps the selection as it was.
  if (line >= 0) Select(Anchor_, line);
}

void TLogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The height sets how many rows fit, and so the scroll range.
  UpdateScrollBar();
}

void TLogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("Copy"), this, [this] { QApplication::clipboard()->setText(SelectedText()); });
  copy->setEnabled(HasSelection());
  menu.addAction(tr("Copy all"), this, [this] { QApplication::clipboard()->setText(Text()); });
  menu.exec(event->globalPos());
}

void TLogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    // In an empty log this sets the end to -1, which counts as no selection.
    Select(0, Lines_.Count() - 1);
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(HasSelection() ? SelectedText() : Text());
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace station
