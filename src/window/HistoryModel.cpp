/*
 * Holds the history table's rows, newest first, and loads them a page at a time. Scrolling makes
 * the view call fetchMore, which passes the last row's cursor to WantPage; the owner later answers
 * with AddPage, or with StopFetching if the page cannot be had. Fetching_ and AtEnd_ keep a
 * request from going out while another is open or after the last page. Restart must come first,
 * since the model starts out at its end.
 */
#include "HistoryModel.h"

#include <QColor>
#include <QDateTime>

#include "records/Export.h"

namespace station {

THistoryModel::THistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

// Fetching_ is cleared even if a page is still on its way, so the owner must drop that page and
// not hand it to AddPage.
void THistoryModel::Restart() {
  beginResetModel();
  Rows_.clear();
  AtEnd_ = false;
  Fetching_ = false;
  endResetModel();
  fetchMore({});
}

void THistoryModel::AddPage(std::vector<THistoryRow> page) {
  Fetching_ = false;
  // With 400 runs the second page is full, and a third, empty one marks the end.
  AtEnd_ = static_cast<int>(page.size()) < kPageRows;
  if (page.empty()) return;
  const int first = static_cast<int>(Rows_.size());
  // The range names the first and last new row: a second page of 200 takes rows 200 to 399.
  beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
  Rows_.insert(Rows_.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  endInsertRows();
}

void THistoryModel::StopFetching() {
  Fetching_ = false;
  AtEnd_ = true;
}

std::optional<THistoryCursor> THistoryModel::Newest() const {
  if (Rows_.empty()) return std::nullopt;
  return THistoryCursor{Rows_.front().StartedAtMs, Rows_.front().RunId};
}

std::vector<std::string> THistoryModel::RunningIds() const {
  std::vector<std::string> ids;
  for (const THistoryRow& row : Rows_)
    if (row.Verdict == TRunVerdict::rvRunning) ids.push_back(row.RunId);
  return ids;
}

// `newer` must be sorted newest first and hold no run already here, since Newest and the paging
// cursor rely on the order and Update on the ids.
void THistoryModel::AddNewer(std::vector<THistoryRow> newer) {
  if (newer.empty()) return;
  beginInsertRows({}, 0, static_cast<int>(newer.size()) - 1);
  Rows_.insert(Rows_.begin(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
  endInsertRows();
}

// Rows are matched by id and keep their place; ids not held are ignored.
void THistoryModel::Update(const std::vector<THistoryRow>& fresh) {
  for (const THistoryRow& row : fresh)
    for (size_t i = 0; i < Rows_.size(); ++i)
      if (Rows_[i].RunId == row.RunId) {
        Rows_[i] = row;
        const int at = static_cast<int>(i);
        emit dataChanged(index(at, 0), index(at, hcColumnCount - 1));
      }
}

// The pointer holds only until the rows next change.
const THistoryRow* THistoryModel::Row(int row) const {
  return row >= 0 && row < static_cast<int>(Rows_.size()) ? &Rows_[static_cast<size_t>(row)] : nullptr;
}

// A table's cells have no children, so a valid parent has no rows.
int THistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : hcColumnCount; }

bool THistoryModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !AtEnd_ && !Fetching_; }

void THistoryModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent) || !WantPage) return;
  // Set before the call, so that an answer given within WantPage can clear it again.
  Fetching_ = true;
  std::optional<THistoryCursor> after;
  if (!Rows_.empty()) after = THistoryCursor{Rows_.back().StartedAtMs, Rows_.back().RunId};
  WantPage(after);
}

QString THistoryModel::Ordinal(int n) {
  // 11 to 13 take "th" in every hundred: 111 leaves 11 and gives "111th", while 121 leaves 21 and
  // gives "121st".
  const int tens = n % 100;
  const char* suffix = "th";
  if (tens < 11 || tens > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return QString::number(n) + suffix;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
  const THistoryRow* row = Row(index.row());
  if (!row) return {};
  if (role == Qt::ForegroundRole && index.column() == hcVerdict) {
    if (row->Verdict == TRunVerdict::rvPass) return QColor(0, 120, 0);
    if (row->Verdict == TRunVerdict::rvFail) return QColor(190, 0, 0);
    // Verdicts that are neither pass nor fail share this colour.
    return QColor(150, 100, 0);
  }
  // A run that tested nothing, and one the station warned of its fixture
  // in, stand out from the rest.
  const bool nothingChosen = row->NothingChosen && row->Verdict != TRunVerdict::rvNotRun;
  if (role == Qt::BackgroundRole && ((index.column() == hcPlan && nothingChosen) ||
                                     (index.column() == hcFirstFailure && !row->FixtureNotice.empty())))
    return QColor(255, 220, 120);
  if (role == Qt::ToolTipRole && index.column() == hcFirstFailure) {
    QString tip =
        QString::fromStdString(row->Verdict == TRunVerdict::rvNotRun ? row->NotRunReason : row->FirstFailureLine);
    // The notice goes on a line of its own below the reason or failure line, or stands alone if
    // there is none.
    if (!row->FixtureNotice.empty()) tip += (tip.isEmpty() ? "" : "\n") + QString::fromStdString(row->FixtureNotice);
    return tip;
  }
  if (role == Qt::ToolTipRole && index.column() == hcPlan && nothingChosen)
    return QString("No check box was ticked and no test chosen: this run tested nothing of substance.");
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case hcTime: return QDateTime::fromMSecsSinceEpoch(row->StartedAtMs).toString("yyyy-MM-dd HH:mm:ss");
    case hcSerial: return QString::fromStdString(row->Serial);
    case hcAttempt: return row->Attempt > 0 ? Ordinal(row->Attempt) : QString();
    case hcVerdict: return QString(RunVerdictText(row->Verdict));
    case hcFirstFailure:
      return QString::fromStdString(row->Verdict == TRunVerdict::rvNotRun
                                        ? row->NotRunReason
                                        : SectionTitle(row->FirstFailureSection, row->FirstFailureTest));
    case hcPlan: return QString::fromStdString(row->PlanName) + (nothingChosen ? " (nothing chosen)" : "");
    case hcStation: return QString::fromStdString(row->StationId);
    case hcOperator: return QString::fromStdString(row->Operator);
    case hcRefPid: return QString::fromStdString(PidText(row->RefPid));
    case hcUutPid: return QString::fromStdString(PidText(row->UutPid));
    default: return {};
  }
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles follow the order of TColumn and must change with it.
  static const char* const kTitles[hcColumnCount]{"Time", "Serial",  "Attempt",  "Verdict", "First failure",
                                                  "Plan", "Station", "Operator", "Ref PID", "UUT PID"};
  return section >= 0 && section < hcColumnCount ? QString(kTitles[section]) : QVariant();
}

}  // namespace station
