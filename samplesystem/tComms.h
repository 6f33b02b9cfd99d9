#pragma once

#include "samplesystem/tFrame.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <deque>

class QIODevice;

namespace Kestrova {
namespace SS {

class TSSClock;

namespace Comms {

namespace Request {
struct tRequestBase;
}

// The request engine of one module link: a queue of at most ten requests served one step per
// 1 ms tick (ServiceRequests). Requests are sent, their replies received byte by byte, silent
// ones sent again, and every request ends with one status. Everything runs in the thread that
// created it; submitters wait by processing events.
class tComms : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxQueued = 10;

    enum State { Idle = 0, Send = 1, Receive = 2, Complete = 3 };
    enum ReceiveState { Hunt = 0, Length = 1, Payload = 2, Check = 3, Done = 4 };

    // The device is not owned; the clock drives the tick and the time-outs.
    explicit tComms(QIODevice *device, TSSClock &clock, QObject *parent = nullptr);
    // Requests still queued or in service end as not sent, so no submitter waits for ever.
    ~tComms() override;

    // For a link that is going away: the request in service and every queued one end as not
    // sent at once, and every later submit fails as with a full queue.
    void Stop();
    bool Stopped() const { return stopped; }

    tComms(const tComms &) = delete;
    tComms &operator=(const tComms &) = delete;

    // How many submitters are waiting for their request right now.
    int Waiting() const { return waiting; }
    TSSClock &Clock() const { return clock; }

    QPointer<QIODevice> device;
    std::deque<Request::tRequestBase *> queue;
    QMutex queueMutex;
    Request::tRequestBase *current = nullptr;
    quint8 command = 0xFF;
    int state = Idle;
    int previousState = Idle;
    int retries = 0;
    qint64 replyReference = 0;
    tFrame reply;
    int receiveState = Hunt;
    int expectedLength = 0;
    qint64 lastByteTime = 0;

signals:
    // A submitter waits where none did.
    void WaitsBegan();
    // The last waiting submitter got its outcome.
    void WaitsEnded();

private:
    friend bool Submit(tComms &comms, Request::tRequestBase &request);

    void EndRequests();

    TSSClock &clock;
    int waiting = 0;
    bool stopped = false;
};

} // namespace Comms
} // namespace SS
} // namespace Kestrova
