#pragma once

#include "samplesystem/TSSClock.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Time for the sample-system tests. From construction every pass of the event loop moves it on
// by 1 ms, and every repeating tick fires once per pass when it is due, so a 30 s wait takes
// 30000 passes and no real waiting. A gate can hold time back while bytes are still under way
// on a real link. Sleep moves it on at once.
class TVirtualClock : public QObject, public Kestrova::SS::TSSClock
{
    Q_OBJECT

public:
    explicit TVirtualClock(qint64 start = 100000);

    qint64 Now() const override { return now; }
    void Sleep(int milliseconds) override { now += milliseconds; }
    void StartRepeating(QObject *context, int milliseconds, std::function<void()> tick) override;

    void Start() { heartbeat.start(); } // running from construction
    void Stop() { heartbeat.stop(); }
    void Advance(qint64 milliseconds) { now += milliseconds; }
    // Time moves on only while the gate answers true (none: always).
    void SetGate(std::function<bool()> gate) { this->gate = std::move(gate); }

private:
    qint64 now;
    QTimer heartbeat;
    std::function<bool()> gate;
};
