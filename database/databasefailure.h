#pragma once

#include "sql/TNVXSQLResult.h"

#include <QString>

namespace Kestrova::Database {

// Whether the database refused the work because another connection held it locked for longer
// than a statement waits: SQLite's "database is locked" (busy) and "database table is locked",
// SQL Server's lock time-out. Told by the driver's text, which is all a result keeps of it.
bool IsLockedByAnother(const TNVXSQLResult &result);
// Why the work failed, in the program's words: a lock names another program holding the
// database; any other failure keeps the database's own text.
QString FailureCause(const TNVXSQLResult &result);

} // namespace Kestrova::Database
