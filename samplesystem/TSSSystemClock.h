#pragma once

#include "samplesystem/TSSClock.h"

#include <QElapsedTimer>

namespace Kestrova {
namespace SS {

// The real clock: QElapsedTimer, QThread::msleep and precise QTimers.
class TSSSystemClock : public TSSClock
{
public:
    TSSSystemClock();

    qint64 Now() const override;
    qint64 NowNanoseconds() const override;
    void Sleep(int milliseconds) override;
    void SleepNanoseconds(qint64 nanoseconds) override;
    void StartRepeating(QObject *context, int milliseconds, std::function<void()> tick) override;

private:
    QElapsedTimer elapsed;
};

} // namespace SS
} // namespace Kestrova
