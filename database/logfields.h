#pragma once

#include <QString>

class TNVXSQLBase;

namespace Kestrova::Database {

// The DeviceLogs fields a stored log row is read from, as the log queries select them on the
// database of the SQL object.
QString LogSelectList(const TNVXSQLBase &sql);

} // namespace Kestrova::Database
