#pragma once

#include "comms/TCommsManager.h"
#include "comms/handoff.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A command manager in a thread of its own, as the program runs it: the thread constructs it,
// runs its event loop and destroys it when the loop ends. The test's own thread plays the GUI.
class ManagerThread : public QThread
{
public:
    ~ManagerThread() override
    {
        if (!isFinished())
            Stop();
        wait();
        Kestrova::TakeOver(this);
    }

    // Starts the thread and returns the manager once it exists.
    Kestrova::TCommsManager *Start()
    {
        start();
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return manager != nullptr; });
        return manager;
    }

    // Ends the thread's loop from outside; the manager goes with it.
    void Stop()
    {
        quit();
        // After the wake-up that quit writes, so that the race checker sees it come before
        // the thread drops its event dispatcher.
        Kestrova::HandOff(this);
        stopRequested.store(true, std::memory_order_release);
    }

    // Ends the loop from inside the thread.
    void QuitFromInside()
    {
        quitFromInside = true;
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
        if (!quitFromInside) {
            while (!stopRequested.load(std::memory_order_acquire))
                QThread::yieldCurrentThread();
        }
        Kestrova::TakeOver(this);
        own.reset();
        Kestrova::HandOff(this);
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    Kestrova::TCommsManager *manager = nullptr;
    std::atomic<bool> stopRequested{false};
    bool quitFromInside = false;
};

// Runs a function in a thread of its own; what it did is seen after Finish.
class Worker : public QThread
{
public:
    explicit Worker(std::function<void()> body) : body(std::move(body)) {}
    ~Worker() override { Finish(); }

    void Finish()
    {
        wait();
        Kestrova::TakeOver(this);
    }

protected:
    void run() override
    {
        Kestrova::TakeOver(this);
        body();
        Kestrova::HandOff(this);
    }

private:
    std::function<void()> body;
};

// A result delivered in another thread, waited for in this one.
class Outcome
{
public:
    void Set(const Kestrova::TCommsManagerResult &value)
    {
        // Notified under the lock: the waiter may drop this object as soon as it wakes.
        std::lock_guard<std::mutex> lock(mutex);
        result = value;
        done = true;
        delivered.notify_all();
    }
    bool Wait(int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return delivered.wait_for(lock, std::chrono::milliseconds(KestrovaTest::Patient(timeoutMs)),
                                  [this] { return done; });
    }
    Kestrova::TCommsManagerResult Result() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return result;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable delivered;
    bool done = false;
    Kestrova::TCommsManagerResult result;
};

// Returns once another thread holds the manager's lock: a request that does not wait for the
// lock is refused then. A probe that got the lock was served like any request; how many were
// is returned, or -1 when the lock stayed free for 10 s (at the sanitizer build's wait factor).
inline int AwaitLockHeldElsewhere(Kestrova::TCommsManager *manager, const QString &probe)
{
    QDeadlineTimer deadline(KestrovaTest::Patient(2500));
    int served = 0;
    while (!deadline.hasExpired()) {
        Kestrova::TCommsCommand command = manager->MakeCommand(probe);
        command.SetTimeout(0);
        if (manager->SendCommandBlocking(command).ErrorString()
            == QLatin1String("Failed to grab manager mutex"))
            return served;
        ++served;
        QThread::yieldCurrentThread();
    }
    return -1;
}

// Settings that reach the emulated kiosk over its pseudo-terminal or its loopback port.
inline Kestrova::TCommsManagerSettings EmulatorSettings(const TKioskEmulator &kiosk,
                                                        const QString &kind)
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
        connection = QObject::connect(
            manager, signal, &guard, [this] { ++count; }, Qt::DirectConnection);
    }
    ~SignalCount() { QObject::disconnect(connection); }
    int Count() const { return count; }

private:
    QObject guard;
    QMetaObject::Connection connection;
    std::atomic<int> count{0};
};

// What InManagerThread runs; the call is blocking, so there is one at a time.
inline std::atomic<std::function<void()> *> &InManagerThreadJob()
{
    static std::atomic<std::function<void()> *> job{nullptr};
    return job;
}

// Runs the function in the manager's thread and waits for it.
template <typename F>
void InManagerThread(Kestrova::TCommsManager *manager, F function)
{
    // Handed over through an atomic rather than the call's captures, which the race checker
    // cannot see Qt carry into the other thread.
    std::function<void()> job = [&function] { function(); };
    InManagerThreadJob().store(&job, std::memory_order_release);
    QMetaObject::invokeMethod(
        manager,
        [] {
            (*InManagerThreadJob().load(std::memory_order_acquire))();
            Kestrova::HandOff(&InManagerThreadJob());
        },
        Qt::BlockingQueuedConnection);
    Kestrova::TakeOver(&InManagerThreadJob());
}
