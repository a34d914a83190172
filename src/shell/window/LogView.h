// A read-only view of a line store: paints only the lines on screen, so it
// costs the same whether the log holds ten lines or a million, and keeps no
// copy of the text. Long lines wrap; the view follows the end of the log
// while it is scrolled to the bottom.
#pragma once

#include <QAbstractScrollArea>
#include <QTimer>

#include "shell/LineStore.h"

namespace station {

class TLogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  TLogView(const TLineStore& lines, QWidget* parent);

  // The store changed; the screen catches up at most 25 times a second.
  void ScheduleRefresh();
  // Catches up now (tests and screenshots).
  void Refresh();
  QString Text() const;  // the whole log, lines joined with '\n'

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int RowsOnScreen() const;
  int Columns() const;
  void UpdateScrollBar();

  const TLineStore& Lines_;
  QTimer RefreshTimer_;
  bool Following_ = true;
};

}  // namespace station
