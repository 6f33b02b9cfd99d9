#pragma once

#include "comms/TCommsManager.h"
#include "comms/handoff.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// A command manager in a thread of its own, as the program runs it: the thread constructs it,
// runs its event loop and destroys it when the loop ends. The test's own thread plays the GUI.
class ManagerThread : public QThread
{
public:
    ~ManagerThread() override
    {
        Stop();
        wait();
    }

    // Starts the thread and returns the manager once it exists.
    Kestrova::TCommsManager *Start()
    {
        start();
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return manager != nullptr; });
        return manager;
    }

    // Ends the thread's loop; the manager goes with it.
    void Stop()
    {
        Kestrova::HandOff(this);
        quit();
    }

protected:
    void run() override
    {
        auto own = std::make_unique<Kestrova::TCommsManager>();
        {
            std::lock_guard<std::mutex> lock(mutex);
            manager = own.get();
        }
        ready.notify_all();
        exec();
        Kestrova::TakeOver(this);
        own.reset();
        Kestrova::HandOff(this);
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    Kestrova::TCommsManager *manager = nullptr;
};

// Settings that reach the emulated kiosk over its pseudo-terminal or its loopback port.
inline Kestrova::TCommsManagerSettings EmulatorSettings(const TKioskEmulator &kiosk, const QString &kind)
{
    Kestrova::TCommsManagerSettings settings;
    if (kind == QLatin1String("tcp")) {
        settings.SetLinkType(Kestrova::TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
    } else {
        settings.SetLinkType(Kestrova::TCommsManagerSettings::LinkComPort);
        settings.SetSerialPortName(kiosk.SerialPath());
    }
    return settings;
}

// Counts a signal of the manager wherever it is emitted (QSignalSpy is not safe across threads).
class SignalCount
{
public:
    template <typename Signal>
    SignalCount(Kestrova::TCommsManager *manager, Signal signal)
    {
        connection = QObject::connect(manager, signal, &guard, [this] { ++count; }, Qt::DirectConnection);
    }
    ~SignalCount() { QObject::disconnect(connection); }
    int Count() const { return count; }

private:
    QObject guard;
    QMetaObject::Connection connection;
    std::atomic<int> count{0};
};

// Runs the function in the manager's thread and waits for it.
template <typename F>
void InManagerThread(Kestrova::TCommsManager *manager, F function)
{
    Kestrova::HandOff(manager);
    QMetaObject::invokeMethod(
        manager,
        [manager, &function] {
            Kestrova::TakeOver(manager);
            function();
            Kestrova::HandOff(manager);
        },
        Qt::BlockingQueuedConnection);
    Kestrova::TakeOver(manager);
}
