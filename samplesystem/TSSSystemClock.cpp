#include "samplesystem/TSSSystemClock.h"

#include <QThread>
#include <QTimer>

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

void TSSSystemClock::Sleep(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TSSSystemClock::StartRepeating(QObject *context, int milliseconds, std::function<void()> tick)
{
    auto *timer = new QTimer(context);
    // The 1 ms ticks of the request engine and the updater must stay near 1 ms.
    timer->setTimerType(milliseconds < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(milliseconds);
    QObject::connect(timer, &QTimer::timeout, context, std::move(tick), Qt::DirectConnection);
    timer->start();
}

} // namespace SS
} // namespace Kestrova
