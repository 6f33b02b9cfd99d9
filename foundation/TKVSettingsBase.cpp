#include "foundation/TKVSettingsBase.h"

#include <QMutexLocker>

namespace Kestrova {

TKVSettingsBase::~TKVSettingsBase() = default;

QTimeZone TKVSettingsBase::TimeZone()
{
    QMutexLocker lock(&mutex);
    return QTimeZone::systemTimeZone();
}

QDateTime TKVSettingsBase::CurrentDateTime()
{
    QMutexLocker lock(&mutex);
    return QDateTime::currentDateTime();
}

QDateTime TKVSettingsBase::LocalNow()
{
    const QTimeZone zone = TimeZone();
    const QDateTime now = CurrentDateTime();
    return zone.isValid() ? now.toTimeZone(zone) : now;
}

} // namespace Kestrova
