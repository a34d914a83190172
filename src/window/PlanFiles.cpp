/*
 * Carries plans between Qt paths and messages and the std::string plan code, leaving `error`
 * untouched on success.
 */
#include "PlanFiles.h"

#include <QSaveFile>

namespace station {

std::optional<TRunPlan> ReadRunPlan(const QString& path, QString& error) {
  std::string why;
  auto plan = ReadRunPlan(path.toStdString(), why);
  if (!plan) error = QString::fromStdString(why);
  return plan;
}

bool SaveRunPlan(const QString& path, const TRunPlan& plan, QString& error) {
  QSaveFile file(path);
  const std::string text = RunPlanText(plan);
  // Only commit() puts the new bytes at `path`; a failed open or write leaves the old file
  // standing.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit()) {
    error = QString("The plan could not be saved to %1: %2.").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace station
