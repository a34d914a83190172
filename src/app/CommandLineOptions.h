// Every option of the station's command line, with its help, in the order
// --help lists them.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace station {

// Keeps each option as one const object, used both to register it and to look it up, so a reader
// of the command line need not spell an option's name again. The const members also mean that a
// table cannot be assigned to once built.
struct TOptionTable {
  TOptionTable();
  // Leaves the table unchanged; the parser must have been through here before it parses.
  void AddTo(QCommandLineParser& parser) const;

  const QCommandLineOption Headless;
  const QCommandLineOption Bench;
  const QCommandLineOption Tests;
  const QCommandLineOption Single;
  const QCommandLineOption NoDioConfig;
  const QCommandLineOption NoSlowDio;
  const QCommandLineOption NoFifo;
  const QCommandLineOption Verbose;
  const QCommandLineOption Screenshot;
  const QCommandLineOption DetectOnly;
  const QCommandLineOption WithPanel;
  const QCommandLineOption WithHistory;
  const QCommandLineOption Serial;
  const QCommandLineOption Records;
  const QCommandLineOption NoRecords;
  const QCommandLineOption OperatorName;
  const QCommandLineOption StationName;
  const QCommandLineOption ExportRecords;
  const QCommandLineOption Since;
  const QCommandLineOption LineDatabase;
  const QCommandLineOption InitLine;
  const QCommandLineOption Plan;
  const QCommandLineOption Badge;
  const QCommandLineOption SignOutAfter;
  const QCommandLineOption AddPerson;
  const QCommandLineOption PersonName;
  const QCommandLineOption Role;
  const QCommandLineOption DisablePerson;
  const QCommandLineOption EnablePerson;
  const QCommandLineOption SetRole;
  const QCommandLineOption SetPin;
  const QCommandLineOption StationPlan;
  const QCommandLineOption PublishPlan;
  const QCommandLineOption Person;
  const QCommandLineOption WithEngineering;
  // A new option needs three edits: a member here, its initialiser in the constructor and an entry
  // in AddTo's list.
  const QCommandLineOption ShowSettings;
};

}  // namespace station
