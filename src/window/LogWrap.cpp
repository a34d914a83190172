/*
 * Turns tabs into spaces, then cuts rows off the front until the rest fits; an empty line still
 * gives one row.
 */
#include "LogWrap.h"

namespace station {

namespace {

constexpr int kTabStop = 8;

QString ExpandTabs(const QString& line) {
  if (!line.contains('\t')) return line;
  QString expanded;
  for (const QChar c : line) {
    if (c == '\t')
      expanded += QString(kTabStop - expanded.size() % kTabStop, ' ');
    else
      expanded += c;
  }
  return expanded;
}

}  // namespace

QStringList WrapRows(const QString& line, int columns) {
  columns = std::max(1, columns);
  QString rest = ExpandTabs(line);
  QStringList rows;
  while (rest.size() > columns) {
    // A space at `columns` itself ends a full row.
    const int space = rest.lastIndexOf(' ', columns);
    // A space with only indentation before it does not count, as cutting there would leave a blank
    // row.
    const bool atWord = space > 0 && !rest.left(space).trimmed().isEmpty();
    const int cut = atWord ? space : columns;
    rows << rest.left(cut);
    // The space cut at is dropped.
    rest = rest.mid(atWord ? cut + 1 : cut);
  }
  rows << rest;
  return rows;
}

}  // namespace station
