// Plan files as the window and the scripted run name them: paths as Qt
// holds them, and a plan saved whole or not at all.
#pragma once

#include <QString>
#include <optional>

#include "plan/RunPlan.h"

namespace station {

// The plan in `path`, or none with `error` saying, in one line that names
// the file, what is wrong with it.
std::optional<TRunPlan> ReadRunPlan(const QString& path, QString& error);

// Writes the plan to `path` whole or not at all; false with `error` when it
// could not.
bool SaveRunPlan(const QString& path, const TRunPlan& plan, QString& error);

}  // namespace station
