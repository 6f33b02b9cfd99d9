#pragma once

#include "foundation/TKVSettingsBase.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Kestrova {

class TCommsConnectionManager;

// The communication thread. When it runs it creates the process's connection manager inside
// itself, so that the manager and everything the manager owns belong to this thread, publishes
// it, and runs its event loop. When the loop ends the manager releases its link, port watcher
// and database here, and the thread drops it.
class TCommsThread : public QThread
{
    Q_OBJECT

public:
    explicit TCommsThread(std::shared_ptr<TKVSettingsBase> settings);
    // A thread still running is stopped and waited for: it is never destroyed running.
    ~TCommsThread() override;

    TCommsThread(const TCommsThread &) = delete;
    TCommsThread &operator=(const TCommsThread &) = delete;

    // The published manager; empty before the thread has created it and after its loop ended.
    // Safe from any thread.
    std::shared_ptr<TCommsConnectionManager> Manager() const;
    // Ends the loop, and any request the manager is waiting on, and waits up to 3000 ms for
    // the thread to finish; true when it has.
    bool Stop();

signals:
    void CommsManagerCreated();

protected:
    void run() override;

private:
    void Publish(std::shared_ptr<TCommsConnectionManager> created);
    // The stopping thread's quit() has returned. Qt orders the wake-up that quit() writes before
    // the thread drops its event loop by a mutex of its own, which ThreadSanitizer cannot see;
    // a stopped thread waits for this before it lets the loop go, so the order shows.
    void QuitReturned();
    void AwaitQuitReturned();

    std::shared_ptr<TKVSettingsBase> settings;
    // Guards the published pointer: the GUI thread reads it while this thread sets it.
    mutable std::mutex mutex;
    std::shared_ptr<TCommsConnectionManager> manager;
    std::condition_variable quitChanged;
    bool quitReturned = false;
};

} // namespace Kestrova
