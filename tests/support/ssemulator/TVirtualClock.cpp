#include "TVirtualClock.h"

#include <QPointer>

#include <memory>

TVirtualClock::TVirtualClock(qint64 start) : now(start)
{
    heartbeat.setInterval(0);
    connect(&heartbeat, &QTimer::timeout, this, [this] {
        if (!gate || gate())
            ++now;
    });
    heartbeat.start();
}

void TVirtualClock::StartRepeating(QObject *context, int milliseconds, std::function<void()> tick)
{
    // One zero-interval timer per tick, so that a tick waiting in a nested event loop holds back
    // only itself, as a real timer does.
    auto *timer = new QTimer(context);
    timer->setInterval(0);
    auto due = std::make_shared<qint64>(now + milliseconds);
    const QPointer<TVirtualClock> clock(this);
    connect(timer, &QTimer::timeout, context, [clock, due, milliseconds, tick] {
        if (!clock || clock->now < *due)
            return;
        *due = clock->now + milliseconds;
        tick();
    });
    timer->start();
}
