/*
 * Starts a mail notification with a zero limit and tells whether it has anyone to reach.
 */
#include "database/TDeviceEmailConfig.h"

#include <algorithm>

namespace Kestrova::Database {

TDeviceEmailConfig::TDeviceEmailConfig()
{
    m_resultLimit.InitFromBase(0.0, DefaultLimitUnit);
}

bool TDeviceEmailConfig::IsValid() const
{
    // A list such as {""} counts as empty, just like {}.
    const auto filled = [](const QString &address) { return !address.isEmpty(); };
    return std::any_of(m_toAddresses.cbegin(), m_toAddresses.cend(), filled)
           || std::any_of(m_smsAddresses.cbegin(), m_smsAddresses.cend(), filled);
}

} // namespace Kestrova::Database
