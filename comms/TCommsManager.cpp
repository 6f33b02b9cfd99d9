#include "comms/TCommsManager.h"

#include "comms/TCommsEthernet.h"
#include "comms/TCommsSerial.h"
#include "comms/commsmetatypes.h"
#include "comms/handoff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>

namespace Kestrova {

namespace {

// How often the manager thread looks at a taken lock while it keeps serving its events.
constexpr int LockPollMs = 5;
// How often a blocking wait delivers the calls queued to its thread.
constexpr int PostedEventsPumpMs = 10;

QString MutexFailureText()
{
    return QStringLiteral("Failed to grab manager mutex");
}

QString LongMutexFailureText()
{
    return QStringLiteral("Failed to grab manager long mutex");
}

// A request that could not be carried into the manager thread (it has stopped) fails as a
// send that never left.
TCommsReply UndeliveredReply()
{
    return TCommsReply(TCommsBase::ErrorSendFailed, QStringLiteral("Failed to send"));
}

} // namespace

// The wait of a blocking form, shared by the waiting thread and the thread that ends it. The
// end is posted to the waiting thread's loop before it is marked, so a waiter that sees it
// marked may drop its loop; an end that comes after the first changes nothing.
class TCommsManager::tWait
{
public:
    // What is waited for: a request's result, or the link's answer to an open or a close.
    enum tKind { Request, Open, Close };

    explicit tWait(QEventLoop *loop, tKind kind = Request)
        : loop(loop), waiter(QThread::currentThreadId()), kind(kind)
    {
    }

    bool ForOpen() const { return kind == Open; }

    void End(const TCommsManagerResult &value, bool flag = false)
    {
        std::lock_guard<std::mutex> locker(mutex);
        if (ended)
            return;
        result = value;
        this->flag = flag;
        if (QThread::currentThreadId() == waiter)
            loop->quit();
        else
            QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
        ended = true;
    }

    // Waits in the loop unless the end is already in. A loop that ends without it (its thread
    // is stopping) gives up the wait: the request fails as a lost connection, and an end that
    // comes later finds the wait over and leaves the loop, gone by then, alone.
    void Wait()
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            if (ended)
                return;
        }
        // As for the lock wait: a wait begun inside a queued call must still get the calls
        // queued after it, the end among them.
        QTimer pump;
        QObject::connect(&pump, &QTimer::timeout, loop, [] { QCoreApplication::sendPostedEvents(); });
        pump.start(PostedEventsPumpMs);
        loop->exec();
        std::lock_guard<std::mutex> locker(mutex);
        if (!ended) {
            ended = true;
            result = TCommsManagerResult(TCommsReply(TCommsBase::ErrorLostConnection, QStringLiteral("Lost connection")));
            flag = false;
        }
    }

    // For a wait that may not have been waited: an end under way in another thread completes
    // before this returns, and a later one leaves the loop, about to go, alone.
    void Finish()
    {
        std::lock_guard<std::mutex> locker(mutex);
        ended = true;
    }

    // The manager has shut down: nothing will answer any more, and no link is left open.
    void Abandon()
    {
        End(TCommsManagerResult(
                TCommsReply(TCommsBase::ErrorLostConnection, QStringLiteral("Lost connection"))),
            kind == Close);
    }

    TCommsManagerResult Result() const
    {
        std::lock_guard<std::mutex> locker(mutex);
        return result;
    }
    bool Flag() const
    {
        std::lock_guard<std::mutex> locker(mutex);
        return flag;
    }

private:
    mutable std::mutex mutex;
    QEventLoop *loop;
    Qt::HANDLE waiter;
    tKind kind;
    bool ended = false;
    TCommsManagerResult result;
    bool flag = false;
};

namespace {

// Marks, for the slots that other threads call blocking, that the caller's writes come before
// the slot and the slot's before the caller's return.
class tCallerHandOff
{
public:
    explicit tCallerHandOff(const void *token) : token(token) { TakeOver(token); }
    ~tCallerHandOff() { HandOff(token); }
    tCallerHandOff(const tCallerHandOff &) = delete;
    tCallerHandOff &operator=(const tCallerHandOff &) = delete;

private:
    const void *token;
};

bool ValidLinkType(int type)
{
    return type >= TCommsManagerSettings::LinkUsb && type <= TCommsManagerSettings::LinkEthernet;
}

} // namespace

// One call into the manager thread that another thread waits for: the slot by name with its
// arguments, which stay the caller's while it waits.
struct TCommsManager::tDelivery
{
    enum tState { Pending, Delivered, Failed };

    const char *slot;
    QGenericArgument first;
    QGenericArgument second;
    tState state = Pending;
};

TCommsManager::TCommsManager(QObject *parent)
    : QObject(parent), settings(128, QString(), TCommsManagerSettings::LinkComPort)
{
    InitCommon();
    SetConfig(TCommsManagerSettings(128, QString(), TCommsManagerSettings::LinkComPort));
}

TCommsManager::TCommsManager(QObject *parent, int auxValue)
    : QObject(parent), settings(128, QString(), TCommsManagerSettings::LinkComPort)
{
    InitCommon();
    if (auxValue != 0)
        SetConfig(TCommsManagerSettings(int(0xFFFF7FFFu), QString(), QString(), 0, auxValue));
    else
        SetConfig(TCommsManagerSettings(128, QString(), TCommsManagerSettings::LinkComPort));
}

TCommsManager::~TCommsManager()
{
    ShutDownLink();
}

void TCommsManager::ShutDownLink()
{
    {
        std::lock_guard<std::mutex> locker(waitsMutex);
        acceptingWaits = false;
    }
    DestroyTransport();
    if (busy) {
        // Nothing will answer the request in flight any more; its caller must not wait for ever.
        TCommsManagerCompleteCallback pending = std::move(callback);
        callback = nullptr;
        if (pending)
            pending(TCommsManagerResult(TCommsReply(TCommsBase::ErrorLostConnection, QStringLiteral("Lost connection"))));
        busy = false;
        ReleaseLock();
    }
    EndWaitsOfOtherThreads();
}

void TCommsManager::EndWaitsOfOtherThreads()
{
    std::vector<std::shared_ptr<tWait>> waits;
    {
        std::lock_guard<std::mutex> locker(waitsMutex);
        acceptingWaits = false;
        for (tDelivery *delivery : deliveries)
            delivery->state = tDelivery::Failed;
        deliveries.clear();
        waits.swap(linkWaits);
        deliveryEnded.notify_all();
    }
    for (const std::shared_ptr<tWait> &wait : waits)
        wait->Abandon();
}

bool TCommsManager::PostToManagerThread(QObject *receiver, const char *slot)
{
    // Under the lock that the shut-down takes: nothing is posted to a thread whose loop has
    // ended and which may be letting go of its event dispatcher.
    std::lock_guard<std::mutex> locker(waitsMutex);
    return acceptingWaits && QMetaObject::invokeMethod(receiver, slot, Qt::QueuedConnection);
}

bool TCommsManager::AddLinkWait(const std::shared_ptr<tWait> &wait)
{
    std::lock_guard<std::mutex> locker(waitsMutex);
    if (!acceptingWaits)
        return false;
    linkWaits.push_back(wait);
    return true;
}

void TCommsManager::RemoveLinkWait(const std::shared_ptr<tWait> &wait)
{
    std::lock_guard<std::mutex> locker(waitsMutex);
    linkWaits.erase(std::remove(linkWaits.begin(), linkWaits.end(), wait), linkWaits.end());
}

void TCommsManager::ReleaseLock()
{
    managerLock.Release();
    // After the release: a close held meanwhile then finds the lock free, or a later release
    // posts again.
    if (closeWhenFree)
        PostToManagerThread(this, "ServePendingClose");
}

void TCommsManager::InitCommon()
{
    endSent = false;
    busy = false;
    managerThreadId = QThread::currentThreadId();
    RegisterCommsMetaTypes();
    // A close held for the lock is no longer wanted once the link has closed by itself.
    connect(
        this, &TCommsManager::Disconnected, this, [this] { closeWhenFree = false; },
        Qt::DirectConnection);
}

QStringList TCommsManager::LinkTypeNames()
{
    return {QStringLiteral("USB"), QStringLiteral("COM Port"), QStringLiteral("Ethernet")};
}

bool TCommsManager::InManagerThread() const
{
    return QThread::currentThreadId() == managerThreadId;
}

TCommsManagerSettings TCommsManager::Settings() const
{
    std::lock_guard<std::mutex> locker(settingsMutex);
    return settings;
}

bool TCommsManager::IsBusy() const
{
    return busy;
}

void TCommsManager::SetFirmwareVersion(const QString &version)
{
    std::lock_guard<std::mutex> locker(firmwareMutex);
    firmwareVersion = version;
}

QString TCommsManager::FirmwareVersion() const
{
    std::lock_guard<std::mutex> locker(firmwareMutex);
    return firmwareVersion;
}

bool TCommsManager::TakeLock(int timeoutMs)
{
    if (managerLock.TryTake(0))
        return true;
    if (timeoutMs <= 0)
        return false;
    if (!InManagerThread())
        return managerLock.TryTake(timeoutMs);

    // The holder may be another thread whose request still has to run here, so this thread
    // goes on serving its events instead of blocking them for the whole time-out.
    const QDeadlineTimer deadline(timeoutMs);
    bool taken = false;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        // A wait begun inside a queued call does not always get the calls queued after it
        // from its loop; deliver them here, the holder's among them.
        QCoreApplication::sendPostedEvents();
        if (managerLock.TryTake(0)) {
            taken = true;
            poll.stop();
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start(LockPollMs);
    loop.exec();
    return taken;
}

bool TCommsManager::InvokeInManagerThread(const char *slot, QGenericArgument first, QGenericArgument second)
{
    // Queued to the manager thread and waited for here until it has run there, or until the
    // manager shuts down at the end of that thread's loop. A blocking queued call would wait
    // for ever on a loop that ended after the call was posted.
    tDelivery delivery{slot, first, second};
    {
        std::lock_guard<std::mutex> locker(waitsMutex);
        if (!acceptingWaits || !thread() || thread()->isFinished()) {
            qWarning().noquote() << QStringLiteral(
                                        "Communication thread not running, %1 not delivered")
                                        .arg(QLatin1String(slot));
            return false;
        }
        deliveries.push_back(&delivery);
        QMetaObject::invokeMethod(this, "ServeDelivery", Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> locker(waitsMutex);
    deliveryEnded.wait(locker, [&delivery] { return delivery.state != tDelivery::Pending; });
    if (delivery.state == tDelivery::Delivered)
        return true;
    qWarning().noquote() << QStringLiteral("Could not deliver %1 to the communication thread").arg(QLatin1String(slot));
    return false;
}

void TCommsManager::ServeDelivery()
{
    tDelivery *delivery;
    {
        std::lock_guard<std::mutex> locker(waitsMutex);
        if (deliveries.empty())
            return;
        delivery = deliveries.front();
        deliveries.pop_front();
    }
    const bool called = QMetaObject::invokeMethod(this, delivery->slot, Qt::DirectConnection,
                                                  delivery->first, delivery->second);
    std::lock_guard<std::mutex> locker(waitsMutex);
    delivery->state = called ? tDelivery::Delivered : tDelivery::Failed;
    deliveryEnded.notify_all();
}

// --- configuration and link ---------------------------------------------------------------

bool TCommsManager::SetConfig(const TCommsManagerSettings &newSettings)
{
    if (!ValidLinkType(newSettings.LinkType())) {
        qWarning().noquote() << QStringLiteral("Link type %1 refused, the link stays as it is").arg(newSettings.LinkType());
        return false;
    }
    if (!TakeLock(ConfigLockTimeoutMs))
        return false;
    callerThreadId = QThread::currentThreadId();
    bool applied = true;
    if (InManagerThread())
        SetConfigActual(newSettings);
    else
        applied = InvokeInManagerThread("SetConfigActual", Q_ARG(TCommsManagerSettings, newSettings));
    ReleaseLock();
    return applied;
}

void TCommsManager::SetConfigActual(const TCommsManagerSettings &newSettings)
{
    const tCallerHandOff handOff(this);
    if (!ValidLinkType(newSettings.LinkType()))
        return;
    int previousType;
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        previousType = settings.LinkType();
        settings = newSettings;
    }
    const int type = newSettings.LinkType();
    if (!transport || previousType != type) {
        DestroyTransport();
        TCommsBase *created;
        if (type == TCommsManagerSettings::LinkEthernet)
            created = new TCommsEthernet();
        else
            created = new TCommsSerial();
        connect(created, &TCommsBase::Connected, this, &TCommsManager::Connected);
        connect(created, &TCommsBase::Disconnected, this, &TCommsManager::Disconnected);
        connect(created, &TCommsBase::Error, this, &TCommsManager::Error);
        std::lock_guard<std::mutex> locker(transportMutex);
        transport = created;
    }
    if (type == TCommsManagerSettings::LinkEthernet)
        static_cast<TCommsEthernet *>(transport)->SetHostName(newSettings.Host(), newSettings.Port());
    else
        static_cast<TCommsSerial *>(transport)->SetPortName(newSettings.SerialPortName());
}

void TCommsManager::DestroyTransport()
{
    TCommsBase *old;
    {
        std::lock_guard<std::mutex> locker(transportMutex);
        old = transport;
        transport = nullptr;
    }
    if (!old)
        return;
    disconnect(old, nullptr, this, nullptr);
    delete old;
}

bool TCommsManager::OpenConnection()
{
    if (!TakeLock(ConfigLockTimeoutMs))
        return false;
    bool scheduled = false;
    {
        std::lock_guard<std::mutex> locker(transportMutex);
        if (transport)
            scheduled = PostToManagerThread(transport, "OpenConnection");
    }
    ReleaseLock();
    return scheduled;
}

bool TCommsManager::CloseConnection()
{
    if (!TakeLock(ConfigLockTimeoutMs))
        return false;
    bool scheduled = false;
    {
        std::lock_guard<std::mutex> locker(transportMutex);
        if (transport)
            scheduled = PostToManagerThread(transport, "CloseConnection");
    }
    ReleaseLock();
    return scheduled;
}

void TCommsManager::CloseConnectionWhenFree()
{
    closeWhenFree = true;
    PostToManagerThread(this, "ServePendingClose");
}

void TCommsManager::ServePendingClose()
{
    if (!closeWhenFree || !managerLock.TryTake(0))
        return;
    closeWhenFree = false;
    {
        std::lock_guard<std::mutex> locker(transportMutex);
        if (transport)
            PostToManagerThread(transport, "CloseConnection");
    }
    ReleaseLock();
}

bool TCommsManager::LinkOpenOrOpening() const
{
    std::lock_guard<std::mutex> locker(transportMutex);
    return transport && (transport->IsConnected() || transport->IsOpening());
}

bool TCommsManager::OpenConnectionBlocking()
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop, tWait::Open);
    const auto up = connect(this, &TCommsManager::Connected, [wait] { wait->End(TCommsManagerResult(), true); });
    const auto down = connect(this, &TCommsManager::Disconnected, [wait] { wait->End(TCommsManagerResult(), false); });
    if (AddLinkWait(wait)) {
        if (OpenConnection()) {
            // Behind the open in the manager thread's queue: a link it left open as it was
            // reports nothing.
            PostToManagerThread(this, "SettleOpenWaits");
            wait->Wait();
        }
        RemoveLinkWait(wait);
    }
    wait->Finish();
    disconnect(up);
    disconnect(down);
    return wait->Flag();
}

void TCommsManager::SettleOpenWaits()
{
    if (!transport || !transport->IsConnected() || transport->IsOpening())
        return;
    std::vector<std::shared_ptr<tWait>> waits;
    {
        std::lock_guard<std::mutex> locker(waitsMutex);
        waits = linkWaits;
    }
    for (const std::shared_ptr<tWait> &wait : waits) {
        if (wait->ForOpen())
            wait->End(TCommsManagerResult(), true);
    }
}

bool TCommsManager::CloseConnectionBlocking()
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop, tWait::Close);
    const auto down = connect(this, &TCommsManager::Disconnected, [wait] { wait->End(TCommsManagerResult(), true); });
    bool closed = false;
    if (AddLinkWait(wait)) {
        if (CloseConnection()) {
            wait->Wait();
            closed = wait->Flag();
        }
        RemoveLinkWait(wait);
    }
    wait->Finish();
    disconnect(down);
    return closed;
}

// --- single requests ----------------------------------------------------------------------

TCommsCommand TCommsManager::MakeCommand(const QString &text) const
{
    std::lock_guard<std::mutex> locker(transportMutex);
    return TCommsCommand(transport, text);
}

void TCommsManager::SendCommand(const TCommsCommand &command, TCommsManagerCompleteCallback completion)
{
    if (!TakeLock(command.Timeout())) {
        if (completion)
            completion(TCommsManagerResult(false, MutexFailureText()));
        return;
    }
    callerThreadId = QThread::currentThreadId();
    if (InManagerThread()) {
        SendCommandActual(command, completion);
        return;
    }
    if (!InvokeInManagerThread("SendCommandActual", Q_ARG(TCommsCommand, command),
                               Q_ARG(TCommsManagerCompleteCallback, completion))) {
        ReleaseLock();
        if (completion)
            completion(TCommsManagerResult(UndeliveredReply()));
    }
}

void TCommsManager::SendCommandActual(const TCommsCommand &baseCommand, const TCommsManagerCompleteCallback &completion)
{
    const tCallerHandOff handOff(this);
    busy = true;
    callback = completion;
    if (!transport) {
        SendCommandActualDone(TCommsReply(TCommsBase::ErrorNotConnected, QStringLiteral("Device not connected")));
        return;
    }
    transport->SendCommand(baseCommand, [this](TCommsReply reply) { SendCommandActualDone(reply); });
}

void TCommsManager::SendCommandActualDone(const TCommsReply &reply)
{
    if (callerThreadId == managerThreadId)
        SendCommandActualFinished(reply);
    else
        QMetaObject::invokeMethod(this, "SendCommandActualFinished", Qt::QueuedConnection, Q_ARG(TCommsReply, reply));
}

void TCommsManager::SendCommandActualFinished(TCommsReply reply)
{
    TCommsManagerCompleteCallback completion = std::move(callback);
    callback = nullptr;
    if (completion)
        completion(TCommsManagerResult(reply));
    busy = false;
    ReleaseLock();
}

TCommsManagerResult TCommsManager::SendCommandBlocking(const TCommsCommand &command)
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop);
    SendCommand(command, [wait](TCommsManagerResult result) { wait->End(result); });
    wait->Wait();
    return wait->Result();
}

// --- long commands ------------------------------------------------------------------------

TCommsCommandLong TCommsManager::MakeLongCommand() const
{
    TCommsCommandLong made;
    std::lock_guard<std::mutex> locker(transportMutex);
    made.start = TCommsCommand(transport, QString());
    made.middle = TCommsCommand(transport, QString());
    made.end = TCommsCommand(transport, QString());
    return made;
}

void TCommsManager::SendCommandLong(const TCommsCommandLong &longSettings, TCommsManagerCompleteCallback completion)
{
    if (!TakeLock(longSettings.start.Timeout())) {
        if (completion)
            completion(TCommsManagerResult(false, LongMutexFailureText()));
        return;
    }
    // Busy from here, so a poll sees the transaction before its first piece is out.
    busy = true;
    callback = std::move(completion);
    longCommand = longSettings;
    callerThreadId = QThread::currentThreadId();
    if (InManagerThread()) {
        CommandLongSendActualCommand(true, false);
        return;
    }
    if (!InvokeInManagerThread("CommandLongSendActualCommand", Q_ARG(bool, true), Q_ARG(bool, false))) {
        TCommsManagerCompleteCallback undelivered = std::move(callback);
        callback = nullptr;
        busy = false;
        ReleaseLock();
        if (undelivered)
            undelivered(TCommsManagerResult(UndeliveredReply()));
    }
}

void TCommsManager::CommandLongSendActualCommand(const bool &firstTime, const bool &lastTime)
{
    const tCallerHandOff handOff(this);
    endSent = false;
    TCommsCommand next;
    if (lastTime) {
        next = longCommand.end;
        endSent = true;
    } else {
        next = firstTime ? longCommand.start : longCommand.middle;
        const QString unsent = longCommand.argumentValue;
        QString part = unsent;
        QString rest = unsent;
        next.AddArgumentSplit(longCommand.argumentName, part, &rest, longCommand.percentEncode);
        if (!unsent.isEmpty() && rest == unsent) {
            // A piece that carries nothing would be sent for ever, and a value dropped from the
            // start would end in a success the kiosk never saw.
            qWarning().noquote() << QStringLiteral("Command %1 has no room for its value")
                                        .arg(next.LoggableText());
            CommandLongComplete(TCommsReply(TCommsBase::ErrorInvalidCommand, QStringLiteral("Command Invalid")));
            return;
        }
        longCommand.argumentValue = rest;
    }
    if (!transport) {
        CommandLongStepDone(TCommsReply(TCommsBase::ErrorNotConnected, QStringLiteral("Device not connected")));
        return;
    }
    transport->SendCommand(next, [this](TCommsReply reply) { CommandLongStepDone(reply); });
}

void TCommsManager::CommandLongStepDone(const TCommsReply &reply)
{
    CommandLongComplete(reply);
}

void TCommsManager::CommandLongComplete(TCommsReply reply)
{
    TCommsManagerResult result;
    result.FromReply(reply);
    if (result.Success()) {
        if (!longCommand.argumentValue.isEmpty())
            CommandLongSendActualCommand(false, false);
        else if (!endSent && !longCommand.end.Text().isEmpty())
            CommandLongSendActualCommand(false, true);
        else
            CommandLongFinish(result);
        return;
    }
    if (result.ErrorString().isEmpty())
        result.SetResult(false, QString());
    CommandLongFinish(result);
}

void TCommsManager::CommandLongFinish(TCommsManagerResult result)
{
    if (callerThreadId == managerThreadId)
        CommandLongFinishActual(result);
    else
        QMetaObject::invokeMethod(this, "CommandLongFinishActual", Qt::QueuedConnection,
                                  Q_ARG(TCommsManagerResult, result));
}

void TCommsManager::CommandLongFinishActual(TCommsManagerResult result)
{
    TCommsManagerCompleteCallback completion = std::move(callback);
    callback = nullptr;
    if (completion)
        completion(result);
    busy = false;
    ReleaseLock();
}

TCommsManagerResult TCommsManager::SendCommandLongBlocking(TCommsCommandLong &longSettings)
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop);
    SendCommandLong(longSettings, [wait](TCommsManagerResult result) { wait->End(result); });
    wait->Wait();
    return wait->Result();
}

} // namespace Kestrova
