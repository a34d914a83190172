// How a log line wraps on screen in a fixed-pitch font: at the last space
// that fits, as a text control does; a word longer than a row breaks where
// the row ends. Tabs stop every eight columns.
#pragma once

#include <QStringList>

namespace station {

QStringList WrapRows(const QString& line, int columns);

}  // namespace station
