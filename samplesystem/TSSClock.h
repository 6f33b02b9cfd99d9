#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

namespace Kestrova {
namespace SS {

// Time as the sample-system code sees it: a monotonic millisecond clock, a blocking sleep and
// repeating ticks. The program uses the system clock; tests hand in one of their own.
class TSSClock
{
public:
    virtual ~TSSClock() = default;

    // Milliseconds on a monotonic clock.
    virtual qint64 Now() const = 0;
    // The same clock in nanoseconds, for a pace that must not round up to the next millisecond.
    virtual qint64 NowNanoseconds() const { return Now() * 1000000; }
    // Blocks the calling thread.
    virtual void Sleep(int milliseconds) = 0;
    // Blocks the calling thread for less than a tick, where the next tick would come too late.
    virtual void SleepNanoseconds(qint64 nanoseconds)
    {
        Sleep(static_cast<int>((nanoseconds + 999999) / 1000000));
    }
    // Calls tick every interval milliseconds from the event loop of the calling thread for as
    // long as context lives. A tick is never delivered again while it is still running.
    virtual void StartRepeating(QObject *context, int milliseconds, std::function<void()> tick) = 0;

    // The system clock, shared by everything that is not given another.
    static TSSClock &System();
};

} // namespace SS
} // namespace Kestrova
