// The records' tables, versioned. A database is created at the newest
// version this station knows, or migrated to it step by step; one written
// by a newer station, or one that is not a records database at all, is
// refused and left exactly as it is.
#pragma once

#include "Database.h"

namespace station {

// The newest schema this station knows. The line's server follows the same
// numbers; steps for the station's own file only are nothing there, and
// steps for the server only (its stations, boards and notices) nothing here.
constexpr int kSchemaVersion = 7;
// The first schema whose database holds the people who sign in.
constexpr int kFirstSchemaWithPeople = 5;

// 0 for an empty database. Throws dfCorrupt for a database that holds
// tables but not the records' tables.
int SchemaVersion(TDatabase& db);

// Throws dfNewerSchema for a version newer than this station knows.
void CheckNotNewer(int version);

// Creates or migrates the tables, in one transaction. Throws dfNewerSchema
// for a newer database and leaves it untouched. Tests of a migration stop
// at an older `version`.
void EnsureSchema(TDatabase& db, int version = kSchemaVersion);

}  // namespace station
