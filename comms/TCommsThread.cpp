#include "comms/TCommsThread.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/handoff.h"
#include "comms/singletonregistry.h"

#include <chrono>

namespace Kestrova {

TCommsThread::TCommsThread(std::shared_ptr<TKVSettingsBase> settings)
    : settings(std::move(settings))
{
}

namespace {

constexpr unsigned long StopWaitMs = 3000;

} // namespace

TCommsThread::~TCommsThread()
{
    if (isRunning()) {
        requestInterruption();
        quit();
        QuitReturned();
        wait();
    }
    TakeOver(this);
    std::lock_guard<std::mutex> lock(mutex);
    manager.reset();
}

bool TCommsThread::Stop()
{
    // The interruption tells a poll that its waits ended because the thread stops, and quit
    // ends those waits as well as the loop.
    requestInterruption();
    quit();
    QuitReturned();
    const bool finished = wait(StopWaitMs);
    if (finished)
        TakeOver(this);
    return finished;
}

std::shared_ptr<TCommsConnectionManager> TCommsThread::Manager() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return manager;
}

void TCommsThread::Publish(std::shared_ptr<TCommsConnectionManager> created)
{
    std::lock_guard<std::mutex> lock(mutex);
    manager = std::move(created);
}

void TCommsThread::QuitReturned()
{
    std::lock_guard<std::mutex> lock(mutex);
    quitReturned = true;
    quitChanged.notify_all();
}

void TCommsThread::AwaitQuitReturned()
{
    // Bounded, in case the interruption came from elsewhere than Stop and the destructor.
    std::unique_lock<std::mutex> lock(mutex);
    quitChanged.wait_for(lock, std::chrono::seconds(1), [this] { return quitReturned; });
}

void TCommsThread::run()
{
    // Made here, not in the constructor, so that the manager belongs to this thread.
    auto created = std::make_shared<TCommsConnectionManager>(settings);
    Publish(created);
    emit CommsManagerCreated();
    exec();
    // Stop and the destructor ask for the interruption before they quit.
    if (isInterruptionRequested())
        AwaitQuitReturned();
    Publish(nullptr);
    // Whoever lets the manager go last, what it owns of this thread goes here.
    created->ShutDown();
    created.reset();
    // What the thread did comes before what follows a wait for its end.
    HandOff(this);
}

// The registry's way to the manager: the stored thread's published one.
std::shared_ptr<TCommsConnectionManager> GetCommsManager()
{
    const std::shared_ptr<TCommsThread> thread = GetCommsThread();
    return thread ? thread->Manager() : nullptr;
}

} // namespace Kestrova
