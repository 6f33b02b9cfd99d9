#pragma once

#include "comms/TCommsManager.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>

// A command manager in a thread of its own, as the program runs it: the thread constructs it,
// runs its event loop and destroys it when the loop ends. The test's own thread plays the GUI.
class ManagerThread : public QThread
{
public:
    ~ManagerThread() override
    {
        quit();
        wait();
    }

    // Starts the thread and returns the manager once it exists.
    Kestrova::TCommsManager *Start()
    {
        start();
        created.acquire();
        return manager;
    }

    Kestrova::TCommsManager *manager = nullptr;

protected:
    void run() override
    {
        auto own = std::make_unique<Kestrova::TCommsManager>();
        manager = own.get();
        created.release();
        exec();
        own.reset();
    }

private:
    QSemaphore created;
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
    QMetaObject::invokeMethod(manager, function, Qt::BlockingQueuedConnection);
}
