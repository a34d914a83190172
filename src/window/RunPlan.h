// A line's plan: the choices a run takes from the window (the three check
// boxes, VerboseLog, the clock and the listed tests in order), under a name,
// in a small JSON file that a line engineer reads, diffs and copies to every
// station of the line. JSON rather than INI: the test order is a list, the
// boxes are true or false, and a strict parser refuses a malformed file
// where an INI reader would skip the line it could not read.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace station {

struct TRunPlan {
  QString Name;
  bool CheckDioConfig = false;
  bool CheckSlowDio = false;
  bool CheckFifoSize = false;
  bool VerboseLog = false;
  int ClockMhz = 1;
  QList<int> Tests;  // 0 to 3, each once, in the order they run
  QString Digest;    // SHA-256 of the file's bytes, in hex; set when read
};

// The plan in `path`, or none with `error` saying, in one line that names
// the file, what is wrong with it.
std::optional<TRunPlan> ReadRunPlan(const QString& path, QString& error);

// The plan as its file holds it.
QByteArray RunPlanText(const TRunPlan& plan);

// The plan's digest, of the bytes it is kept as.
QString RunPlanDigest(const QByteArray& bytes);

// Writes the plan to `path` whole or not at all; false with `error` when it
// could not.
bool SaveRunPlan(const QString& path, const TRunPlan& plan, QString& error);

// What a plan may not be called: the records say "none" for runs on no plan.
bool IsValidPlanName(const QString& name);

}  // namespace station
