#include "foundation/systemservices.h"

#include "foundation/platformlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>

namespace {

// Longest stretch the wait hands to the event loop before it looks at the clock again.
constexpr int WaitPassMilliseconds = 100;

std::atomic<TSystemClock *> installedClock{nullptr};

} // namespace

TSystemClock::~TSystemClock() = default;

void WaitWithEvents(int milliseconds)
{
    QElapsedTimer elapsed; // monotonic: setting the clock neither shortens nor stretches the wait
    elapsed.start();
    // The pass timer wakes the thread when no other event does, so the wait
    // sleeps in the event dispatcher instead of spinning.
    QTimer passEnd;
    passEnd.setSingleShot(true);
    passEnd.setTimerType(Qt::PreciseTimer);
    for (qint64 remaining = milliseconds; remaining > 0;
         remaining = milliseconds - elapsed.elapsed()) {
        passEnd.start(int(qMin<qint64>(remaining, WaitPassMilliseconds)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool SetSystemClock(const QDateTime &dateTime, QString *errorText)
{
    TSystemClock *clock = installedClock.load();
    if (!clock)
        clock = &PlatformSystemClock();
    if (clock->SetLocalTime(dateTime.date(), dateTime.time()))
        return true;
    if (errorText)
        *errorText = LastErrorText();
    return false;
}

TSystemClock *InstallSystemClock(TSystemClock *clock)
{
    return installedClock.exchange(clock);
}
