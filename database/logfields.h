#pragma once

#include <QString>

namespace Kestrova::Database {

// The DeviceLogs fields a stored log row is read from, as the log queries select them.
extern const QString kLogSelectList;

} // namespace Kestrova::Database
