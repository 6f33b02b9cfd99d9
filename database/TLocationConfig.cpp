/*
 * Chooses a site's own time zone, or the fallback without one.
 */
#include "database/TLocationConfig.h"

namespace Kestrova::Database {

QTimeZone TLocationConfig::TimeZone(const QTimeZone &fallback) const
{
    return m_timeZone.isValid() ? m_timeZone : fallback;
}

} // namespace Kestrova::Database
