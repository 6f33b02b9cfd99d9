#pragma once

#include "sql/TNVXSQLColumn.h"
#include "sql/TNVXSQLTable.h"

#include <QStringList>

// The tables of the application database that the schema routine writes out itself, and the
// columns its upgrade steps add to them. The six configuration and state tables are in
// tabledefinitions.h.
//
// The database is shared with the companion server program, so these definitions are an
// external format: every name, type, flag and default must stay as it is. Each table is built
// once, on first use, and then only read.
namespace Kestrova::Database {

// Kiosk status and diagnostics rows (versions 1 to 9).
const TNVXSQLTable &StatusTable();
const TNVXSQLTable &DiagnosticsTable();
// The e-mail configuration of each location (versions 1 to 6).
const TNVXSQLTable &LocationConfigsTable();

const TNVXSQLTable &EventLogTable();
// Downloaded log records as first created; the UTC offset is added at version 7.
const TNVXSQLTable &DeviceLogsBaseTable();
const TNVXSQLTable &DeviceImagesTable();
// The single Info row as first created; the software minimum and the server state are added
// at versions 5 and 6.
const TNVXSQLTable &InfoBaseTable();
// Kiosk users and their list memberships (since version 15).
const TNVXSQLTable &UsersTable();
const TNVXSQLTable &UserListMapTable();

// Columns that the upgrade steps add to the tables above.
TNVXSQLColumn InfoSoftwareMinimumColumn();
TNVXSQLColumn InfoServerStateColumn();
// Every log record stored before the column existed gets the given offset, in seconds east
// of UTC.
TNVXSQLColumn DeviceLogsOffsetColumn(int offsetSeconds);

// The three indexes of version 11, the same text on every dialect.
QStringList IndexStatements();

} // namespace Kestrova::Database
