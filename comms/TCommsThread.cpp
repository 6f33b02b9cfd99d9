#include "comms/TCommsThread.h"

#include "comms/TCommsConnectionManager.h"

#include <QMutexLocker>

namespace Kestrova {

TCommsThread::TCommsThread(std::shared_ptr<TKVSettingsBase> settings)
    : settings(std::move(settings))
{
}

TCommsThread::~TCommsThread() = default;

std::shared_ptr<TCommsConnectionManager> TCommsThread::Manager() const
{
    QMutexLocker lock(&mutex);
    return manager;
}

void TCommsThread::Publish(std::shared_ptr<TCommsConnectionManager> created)
{
    QMutexLocker lock(&mutex);
    manager = std::move(created);
}

void TCommsThread::run()
{
    // Made here, not in the constructor, so that the manager belongs to this thread.
    auto created = std::make_shared<TCommsConnectionManager>(settings);
    Publish(created);
    emit CommsManagerCreated();
    exec();
    Publish(nullptr);
    // The last holder destroys the manager; normally that is this thread, which owns it.
    created.reset();
}

void TCommsThread::Stop()
{
    quit();
    wait(3000);
}

} // namespace Kestrova
