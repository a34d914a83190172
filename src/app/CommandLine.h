// The station's command line and its identity as an application.
#pragma once

#include <QString>
#include <QStringList>

#include "HeadlessRun.h"

class QApplication;

namespace station {

// What the command line asks for.
enum class TCommandLine {
  clWindow,    // no option: the window
  clHeadless,  // the scripted run
  clDone,      // help, the version or the scenarios: `message` says it, exit 0
  clBad,       // `message` says what is wrong, exit 2
};

TCommandLine ParseCommandLine(const QStringList& arguments, THeadlessOptions& options, QString& message);

// The application's name and version, before any window exists.
void SetUpApplication(QApplication& app);

}  // namespace station
