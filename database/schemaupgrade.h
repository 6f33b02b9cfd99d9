#pragma once

#include "sql/TNVXSQLResult.h"

class TNVXSQLBase;

// Creating the application database and bringing an older one, step by step, to the version
// this program is written for. Each step is one transaction that ends by writing its version
// into the Info row, so a failed upgrade leaves the database at the last completed version
// and can be run again from there.
namespace Kestrova::Database {

class TKVDatabase;

// Creates a new database or upgrades it, makes sure it has a location, and checks the
// version. Ok when the database is usable afterwards; otherwise the first failure met.
TNVXSQLResult CreateOrUpgradeSchema(TKVDatabase &database);

// The parts of CreateOrUpgradeSchema, each one transaction: the tables of a new database at
// version 1, and the step from the version before to the given one (2 to 15). A step finds
// the version again inside its transaction and does nothing on a database already at it or
// past it.
TNVXSQLResult CreateFirstSchema(TKVDatabase &database);
TNVXSQLResult UpgradeSchemaStep(TKVDatabase &database, int version);

TNVXSQLResult SetDatabaseVersion(TNVXSQLBase &sql, int version);

} // namespace Kestrova::Database
