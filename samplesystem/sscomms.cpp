/*
 * Carries requests to a device one frame at a time. Submit queues a request and processes events
 * until its status leaves Pending; meanwhile each ServiceRequests call advances the engine by one
 * step through Idle, Send, Receive and Complete. The queue holds bare pointers to requests their
 * callers own, so a request must outlive its wait. The reply comes back in the request's own
 * frame.
 */
#include "samplesystem/sscomms.h"

#include "samplesystem/TSSClock.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"

#include <QCoreApplication>
#include <QIODevice>

namespace Kestrova {
namespace SS {
namespace Comms {

using Request::tRequestBase;

namespace {

bool WriteOne(QIODevice &device, const char *data, qint64 size)
{
    // Discards input still waiting before each part of a frame goes out, so that leftovers of an
    // earlier reply are not read as the answer to this one.
    device.readAll();
    return device.write(data, size) == size;
}

void EmptyReply(tComms &comms)
{
    comms.reply.Clear();
}

void ResetReceiver(tComms &comms)
{
    EmptyReply(comms);
    comms.receiveState = tComms::Hunt;
    comms.expectedLength = 0;
    comms.lastByteTime = comms.Clock().Now();
}

// The receiver: one byte at a time; reply.check holds the running check until the frame ends.
void FeedReceiver(tComms &comms, quint8 byte)
{
    const qint64 now = comms.Clock().Now();
    // A finished frame stays in reply until the next byte arrives. A pause of InterByteGap or more
    // inside a frame drops what was gathered, and the late byte is then judged as a possible start
    // byte.
    if (comms.receiveState == tComms::Done) {
        EmptyReply(comms);
        comms.receiveState = tComms::Hunt;
    } else if (comms.receiveState != tComms::Hunt && now - comms.lastByteTime >= InterByteGap) {
        EmptyReply(comms);
        comms.receiveState = tComms::Hunt;
    }
    comms.lastByteTime = now;

    switch (comms.receiveState) {
    case tComms::Hunt:
        if (byte == tFrame::StartByte) {
            EmptyReply(comms);
            comms.receiveState = tComms::Length;
        }
        break;
    case tComms::Length:
        // Payload looks for the end only after appending a byte, so a length of zero has to be
        // refused here.
        if (byte == 0) {
            EmptyReply(comms);
            comms.receiveState = tComms::Hunt;
        } else {
            comms.expectedLength = byte;
            // The check is the sum of the length and the payload modulo 256, without the start
            // byte: length 2 with payload 0x10 0xF0 gives 0x02.
            comms.reply.check = byte;
            comms.receiveState = tComms::Payload;
        }
        break;
    case tComms::Payload:
        comms.reply.check = static_cast<quint8>(comms.reply.check + byte);
        comms.reply.Append(byte);
        if (comms.reply.length >= comms.expectedLength)
            comms.receiveState = tComms::Check;
        break;
    case tComms::Check:
        if (byte == comms.reply.check) {
            comms.reply.checkValid = true;
            comms.receiveState = tComms::Done;
        } else {
            EmptyReply(comms);
            comms.receiveState = tComms::Hunt;
        }
        break;
    default:
        break;
    }
}

void Finish(tComms &comms, quint8 status)
{
    // The new status is what ends the wait in Submit, so the caller's frame must be complete
    // before this is called.
    comms.current->status = status;
    comms.current = nullptr;
    comms.state = tComms::Idle;
}

} // namespace

bool HasLongTimeout(quint8 command)
{
    switch (command) {
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x46:
    case 0x47:
    case 0xCE:
    case 0xCF:
        return true;
    default:
        return false;
    }
}

bool WriteFrame(const tFrame &frame, tComms &comms)
{
    if (!frame.checkValid)
        return false;
    QIODevice *device = comms.device;
    // A closed port (module unplugged) is a failed write, without the device's warnings.
    if (!device || !device->isOpen())
        return false;
    const char start = static_cast<char>(tFrame::StartByte);
    const char length = static_cast<char>(frame.length);
    const char check = static_cast<char>(frame.check);
    return WriteOne(*device, &start, 1) && WriteOne(*device, &length, 1)
           && WriteOne(*device, reinterpret_cast<const char *>(frame.payload), frame.length)
           && WriteOne(*device, &check, 1);
}

bool Submit(tComms &comms, tRequestBase &request)
{
    {
        // The lock covers only the test and the push. Held during the wait below, it would block
        // ServiceRequests, which needs it to fetch the request.
        QMutexLocker lock(&comms.queueMutex);
        if (comms.stopped || static_cast<int>(comms.queue.size()) >= tComms::MaxQueued)
            return false;
        comms.queue.push_back(&request);
    }
    const QPointer<tComms> engine(&comms);
    // Processing events can lead to another Submit inside this one, so waits are counted: the
    // first to begin and the last to end emit the signals.
    if (comms.waiting++ == 0)
        emit comms.WaitsBegan();
    // Sleeps until the next event (the engine's tick among them) instead of spinning a core.
    while (request.status == tRequestBase::Pending)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The engine may be gone by now (its destructor ended the request); touch it no more then.
    if (engine && --comms.waiting == 0)
        emit comms.WaitsEnded();
    // True says only that the request was queued and ended; its status tells whether a reply came.
    return true;
}

quint16 RequestStatus(tComms &comms, bool &success)
{
    tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, static_cast<char>(CommandStatus)));
    success = Submit(comms, request) && request.status == tRequestBase::Replied;
    // Zero can also be a real status, so callers must look at success.
    if (!success)
        return 0;
    // The high byte comes first: 0x01 and 0x2C give 300.
    return static_cast<quint16>(request.frame.At(1) * 256 + request.frame.At(2));
}

bool SendCommand(tComms &comms, quint8 command)
{
    tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, static_cast<char>(command)));
    // The length is tested before payload[1], which in a one-byte reply would not belong to the
    // reply.
    return Submit(comms, request) && request.status == tRequestBase::Replied
           && request.frame.length >= 2 && request.frame.payload[1] == ReplyAck;
}

void ServiceRequests(tComms &comms)
{
    // entering is true on the first call in a new state. A resend passes through Send, so Receive
    // is entered afresh, with an empty receiver and a new time-out.
    const int previous = comms.previousState;
    comms.previousState = comms.state;
    const bool entering = previous != comms.state;

    switch (comms.state) {
    case tComms::Idle: {
        QMutexLocker lock(&comms.queueMutex);
        if (comms.queue.empty())
            return;
        comms.current = comms.queue.front();
        comms.queue.pop_front();
        lock.unlock();
        comms.retries = 0;
        comms.state = tComms::Send;
        break;
    }
    case tComms::Send:
        // A failed write ends the request at once; only missing replies lead to another send.
        if (!WriteFrame(comms.current->frame, comms)) {
            Finish(comms, tRequestBase::NotSent);
            break;
        }
        comms.command = comms.current->frame.checkValid ? comms.current->frame.At(0) : 0;
        comms.state = tComms::Receive;
        break;
    case tComms::Receive: {
        const qint64 now = comms.Clock().Now();
        if (entering) {
            ResetReceiver(comms);
            comms.replyReference = now;
        }
        // Every byte that has arrived, up to the end of a frame: one byte a tick made a line's
        // reply take longer than the pause between two lines.
        QIODevice *device = comms.device;
        char byte = 0;
        while (device && device->isOpen() && device->bytesAvailable() > 0
               && device->read(&byte, 1) == 1) {
            FeedReceiver(comms, static_cast<quint8>(byte));
            if (comms.reply.checkValid) {
                comms.replyReference = comms.Clock().Now();
                comms.state = tComms::Complete;
                break;
            }
        }
        if (comms.state == tComms::Complete)
            break;
        // Bytes that make no valid frame (noise, frames with a bad check, a stream without end)
        // do not hold the time-out back: it runs from the send.
        const qint64 limit = HasLongTimeout(comms.command) ? LongReplyTimeout : ReplyTimeout;
        if (now - comms.replyReference > limit) {
            // Counts the sends that brought no valid reply, so a request goes out at most
            // SendsPerRequest times in all.
            if (++comms.retries >= SendsPerRequest)
                Finish(comms, tRequestBase::NoReply);
            else
                comms.state = tComms::Send;
        }
        break;
    }
    case tComms::Complete: {
        // The reply replaces the sent frame before Finish, because the caller reads it there as
        // soon as the status changes.
        tFrame &target = comms.current->frame;
        target = comms.reply;
        Finish(comms, target.At(0) == ReplyError && target.length > 0 ? tRequestBase::ErrorReply
                                                                      : tRequestBase::Replied);
        break;
    }
    default:
        comms.state = tComms::Idle;
        break;
    }
}

} // namespace Comms
} // namespace SS
} // namespace Kestrova
