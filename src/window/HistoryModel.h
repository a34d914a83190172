// The history table's rows, a page at a time: the table asks for more as
// it scrolls, and the window fetches the page away from its own thread, so
// that 100,000 runs open as fast as 100 and a slow server never freezes it.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <vector>

#include "records/History.h"

namespace station {

class THistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn {
    hcTime,
    hcSerial,
    hcAttempt,
    hcVerdict,
    hcFirstFailure,
    hcPlan,
    hcStation,
    hcOperator,
    hcRefPid,
    hcUutPid,
    hcColumnCount
  };
  static constexpr int kPageRows = 200;

  explicit THistoryModel(QObject* parent = nullptr);

  // Asked for the page after the cursor (none: the first page).
  std::function<void(const std::optional<THistoryCursor>& after)> WantPage;

  // Empties the table and asks for the first page.
  void Restart();
  // A page came: its rows are added; a short page is the last.
  void AddPage(std::vector<THistoryRow> page);
  // The page asked for did not come: no more are asked for until Restart.
  void StopFetching();

  // Following new runs: the newest row held, if any (none while the first
  // page is on its way); the runs it holds as still running; rows newer than
  // it go on top, and rows it holds are replaced by their fresh selves, so
  // that the view keeps its selection.
  std::optional<THistoryCursor> Newest() const;
  std::vector<std::string> RunningIds() const;
  void AddNewer(std::vector<THistoryRow> newer);
  void Update(const std::vector<THistoryRow>& fresh);

  const THistoryRow* Row(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // "1st", "2nd", "3rd", "4th", ... "11th", "21st".
  static QString Ordinal(int n);

 private:
  std::vector<THistoryRow> Rows_;
  bool AtEnd_ = true;
  bool Fetching_ = false;
};

}  // namespace station
