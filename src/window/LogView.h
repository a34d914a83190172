// A read-only view of a line store: paints only the lines on screen, so it
// costs the same whether the log holds ten lines or a million, and keeps no
// copy of the text. Long lines wrap at word boundaries; the view follows the
// end of the log while it is scrolled to the bottom. The operator selects
// whole lines with the mouse (Ctrl+A: all) and copies them with Ctrl+C or
// the context menu, which also offers "Copy all".
#pragma once

#include <QAbstractScrollArea>
#include <QTimer>
#include <utility>
#include <vector>

#include "shell/LogLines.h"

namespace station {

// The logs' font: Consolas, or the platform's monospace, at 8 points on the
// 96-dpi screens the layout was drawn for (11 pixels).
QFont LogFont();

class TLogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  TLogView(const TLogLines& lines, QWidget* parent);

  // The store changed; the screen catches up at most 25 times a second.
  void ScheduleRefresh();
  // Catches up now (tests and screenshots).
  void Refresh();
  QString Text() const;          // the whole log, lines joined with '\n'
  QString SelectedText() const;  // the selected lines, joined with '\n'

  // The log line shown at `y` in the viewport, or -1.
  int LineAt(int y) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int RowsOnScreen() const;
  int Columns() const;
  void UpdateScrollBar();
  void Select(int anchor, int current);
  bool HasSelection() const;
  // Lines Anchor_..Current_ in either order, clamped to the log.
  std::pair<int, int> SelectedRange() const;

  const TLogLines& Lines_;
  QTimer RefreshTimer_;
  bool Following_ = true;
  int Anchor_ = -1;   // where the selection began, a log line
  int Current_ = -1;  // where it ends now
  // What the last paint put where: the log line of each row, top down.
  struct TRow {
    int Top;
    int Line;
  };
  std::vector<TRow> Painted_;
};

}  // namespace station
