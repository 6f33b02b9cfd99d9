/*
 * Gives code that takes a TSSClock real time: monotonic readings counted from the clock's
 * construction, blocking sleeps and repeating Qt timers.
 */
#include "samplesystem/TSSSystemClock.h"

#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

namespace Kestrova {
namespace SS {

TSSClock &TSSClock::System()
{
    static TSSSystemClock clock;
    return clock;
}

TSSSystemClock::TSSSystemClock()
{
    elapsed.start();
}

qint64 TSSSystemClock::Now() const
{
    return elapsed.elapsed();
}

qint64 TSSSystemClock::NowNanoseconds() const
{
    return elapsed.nsecsElapsed();
}

void TSSSystemClock::Sleep(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TSSSystemClock::SleepNanoseconds(qint64 nanoseconds)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

void TSSSystemClock::StartRepeating(QObject *context, int milliseconds, std::function<void()> tick)
{
    // The context is both the timer's parent and the connection's receiver, so destroying it ends
    // the ticks. A parent must live in the thread that makes its child, so call this in the
    // context's thread.
    auto *timer = new QTimer(context);
    // The 1 ms ticks of the request engine and the updater must stay near 1 ms.
    timer->setTimerType(milliseconds < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(milliseconds);
    QObject::connect(timer, &QTimer::timeout, context, std::move(tick), Qt::DirectConnection);
    timer->start();
}

} // namespace SS
} // namespace Kestrova
