// The history table's rows, fetched from the records a page at a time as
// the table scrolls to them, so that 100,000 runs open as fast as 100.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "records/History.h"

namespace station {

class THistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { hcTime, hcSerial, hcAttempt, hcVerdict, hcFirstFailure, hcStation, hcOperator, hcRefPid, hcUutPid,
                 hcColumnCount };
  static constexpr int kPageRows = 200;

  explicit THistoryModel(QObject* parent = nullptr);

  // The database to read (not owned; null: none) and the rows to show. The
  // first page is fetched at once; a failure leaves the table empty and says
  // why in Error().
  void Show(TDatabase* db, const THistoryFilter& filter);
  const THistoryRow* Row(int row) const;
  const QString& Error() const { return Error_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // "1st", "2nd", "3rd", "4th", ... "11th", "21st".
  static QString Ordinal(int n);

 private:
  TDatabase* Db_ = nullptr;
  THistoryFilter Filter_;
  std::vector<THistoryRow> Rows_;
  bool AtEnd_ = true;
  QString Error_;
};

}  // namespace station
