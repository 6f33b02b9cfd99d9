/*
 * Ties the request engine to its clock: construction starts a 1 ms tick that runs ServiceRequests,
 * and Stop or destruction ends the current request and the queued ones as NotSent.
 */
#include "samplesystem/tComms.h"

#include "samplesystem/TSSClock.h"
#include "samplesystem/sscomms.h"
#include "samplesystem/tRequestBase.h"

#include <QIODevice>

namespace Kestrova {
namespace SS {
namespace Comms {

tComms::tComms(QIODevice *device, TSSClock &clock, QObject *parent)
    : QObject(parent), device(device), clock(clock)
{
    replyReference = clock.Now();
    lastByteTime = replyReference;
    clock.StartRepeating(this, 1, [this] { ServiceRequests(*this); });
}

tComms::~tComms()
{
    EndRequests();
}

void tComms::Stop()
{
    stopped = true;
    EndRequests();
}

// Requests belong to their submitters, so only the status is written before the pointers are
// dropped.
void tComms::EndRequests()
{
    QMutexLocker lock(&queueMutex);
    if (current)
        current->status = Request::tRequestBase::NotSent;
    for (Request::tRequestBase *request : queue)
        request->status = Request::tRequestBase::NotSent;
    queue.clear();
    current = nullptr;
    state = Idle;
}

} // namespace Comms
} // namespace SS
} // namespace Kestrova
