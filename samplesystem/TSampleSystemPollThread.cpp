/*
 * Repeats a status poll by re-arming a single-shot timer: run queues the first ArmPollTimer to the
 * thread the object lives in, and PollTimerUp arms the next one after its poll has returned. A
 * slow poll therefore delays the next one and does not overlap it.
 */
#include "samplesystem/TSampleSystemPollThread.h"

#include "comms/TCommsConnectionManager.h"

#include <QMetaType>
#include <QTimer>

namespace Kestrova::Utility {

namespace {

constexpr unsigned long StopWaitMs = 3000;

} // namespace

TSampleSystemPollThread::TSampleSystemPollThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<TSampleSystemStatus>("Kestrova::TSampleSystemStatus");
}

TSampleSystemPollThread::~TSampleSystemPollThread()
{
    Stop();
}

void TSampleSystemPollThread::Stop()
{
    quit();
    wait(StopWaitMs);
}

void TSampleSystemPollThread::run()
{
    // Armed where the object lives, so that the poll runs there and a timer still pending at
    // the end goes with that thread's event dispatcher.
    QMetaObject::invokeMethod(this, &TSampleSystemPollThread::ArmPollTimer, Qt::QueuedConnection);
    exec();
}

void TSampleSystemPollThread::ArmPollTimer()
{
    QTimer::singleShot(PollIntervalMs, this, &TSampleSystemPollThread::PollTimerUp);
}

void TSampleSystemPollThread::PollTimerUp()
{
    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    if (enabled && manager && manager->IsLoggedIn()) {
        if (pollRunner)
            pollRunner([this] { PollStatus(); });
        else
            PollStatus();
    }
    // Armed even when the poll was skipped, since nothing else would restart the chain after a
    // logout or a hidden tab.
    ArmPollTimer();
}

bool TSampleSystemPollThread::PollStatus()
{
    if (!kiosk.comms)
        return false;
    TSampleSystemStatus status;
    if (!kiosk.comms->GetSampleSystemStatus(status).Success())
        return false;
    emit StatusChanged(status);
    return true;
}

} // namespace Kestrova::Utility
