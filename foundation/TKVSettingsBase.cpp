/*
 * Gives the settings interface its default answers and keeps the program's replaceable clock,
 * which LocalNow reaches through CurrentDateTime and ClockNow.
 */
#include "foundation/TKVSettingsBase.h"

#include <QMutexLocker>

namespace Kestrova {

namespace {

QMutex &ClockMutex()
{
    // Built on first use, so the clock also works while other static objects are being
    // constructed.
    static QMutex mutex;
    return mutex;
}

TKVSettingsBase::TClock &Clock()
{
    static TKVSettingsBase::TClock clock;
    return clock;
}

} // namespace

const char *const TKVSettingsBase::DefaultOdbcDriver = "SQL SERVER";

TKVSettingsBase::~TKVSettingsBase() = default;

QString TKVSettingsBase::WriteError() const
{
    return QString();
}

QString TKVSettingsBase::OdbcDriver()
{
    return QString::fromLatin1(DefaultOdbcDriver);
}

void TKVSettingsBase::SetClock(TClock clock)
{
    QMutexLocker lock(&ClockMutex());
    Clock() = std::move(clock);
}

QDateTime TKVSettingsBase::ClockNow()
{
    TClock clock;
    {
        // The clock is copied under the mutex but called outside it, so a clock function may
        // itself call SetClock without a deadlock.
        QMutexLocker lock(&ClockMutex());
        clock = Clock();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QTimeZone TKVSettingsBase::TimeZone()
{
    QMutexLocker lock(&mutex);
    return QTimeZone::systemTimeZone();
}

QDateTime TKVSettingsBase::CurrentDateTime()
{
    QMutexLocker lock(&mutex);
    return ClockNow();
}

QDateTime TKVSettingsBase::LocalNow()
{
    // Both calls lock the non-recursive mutex themselves, so it must not be held here.
    const QTimeZone zone = TimeZone();
    const QDateTime now = CurrentDateTime();
    return zone.isValid() ? now.toTimeZone(zone) : now;
}

} // namespace Kestrova
