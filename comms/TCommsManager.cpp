#include "comms/TCommsManager.h"

#include "comms/TCommsEthernet.h"
#include "comms/TCommsSerial.h"
#include "comms/commsmetatypes.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>

namespace Kestrova {

namespace {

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
    return TCommsReply(TCommsBase::ErrorWriteFailed, QStringLiteral("Failed to send"));
}

TCommsManagerResult LostConnection()
{
    return TCommsManagerResult(
        TCommsReply(TCommsBase::ErrorLostConnection, QStringLiteral("Lost connection")));
}

bool ValidLinkType(int type)
{
    return type >= TCommsManagerSettings::LinkUsb && type <= TCommsManagerSettings::LinkEthernet;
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
        loop->exec();
        std::lock_guard<std::mutex> locker(mutex);
        if (!ended) {
            ended = true;
            result = LostConnection();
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
    void Abandon() { End(LostConnection(), kind == Close); }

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

// One request: what it does, for whom, and where it stands. The caller fills it before it is
// queued; from then on only the manager thread works on it, and state, under the queue's lock,
// is what the caller learns.
struct TCommsManager::tRequest
{
    enum tKind { Single, Long, Configure, Open, Close };
    // Queued: waits for its turn and may still be refused. Turn: being served. Begun: its
    // first step has run (a configuration, an open or a close is then done). Refused: its
    // time-out passed while another was served. Undelivered: the manager shut down first.
    // Cancelled: its caller gave it up before its turn.
    enum tState { Queued, Turn, Begun, Refused, Undelivered, Cancelled };

    tKind kind = Single;
    // Single: the command. Long: the pieces, argumentValue holding what has not been sent.
    TCommsCommand command;
    TCommsCommandLong longCommand;
    // Long: the last piece sent was the end command, and the pieces the kiosk accepted.
    bool endSent = false;
    int piecesAccepted = 0;
    TCommsManagerSettings settings;
    TCommsManagerCompleteCallback callback;
    Qt::HANDLE callerThread = nullptr;
    // Open, Close: the transport's call was scheduled.
    bool scheduled = false;
    // Commands of another thread: the end, waiting for the manager thread's loop.
    bool endPending = false;
    TCommsManagerResult result;

    tState state = Queued;
    // A caller in the manager thread waits for the turn in this loop.
    QEventLoop *turnLoop = nullptr;
    // A caller of another thread waits for the turn in a loop of its own thread, and looks at
    // the turn again whenever this timer of that thread fires: at its time-out, and at once
    // when the manager thread says the turn may have moved.
    QTimer *turnLook = nullptr;
    std::chrono::steady_clock::time_point turnDeadline;

    bool IsCommand() const { return kind == Single || kind == Long; }
};

// The requests waiting for their turn and the one being served, with the waits of other
// threads. Callers of other threads hold it while they wait, so it outlives the manager.
struct TCommsManager::tQueue
{
    // Under the lock: the turn may have moved. Every caller of another thread waiting for its
    // turn looks again.
    void TurnChanged()
    {
        turnChanged.notify_all();
        for (const tRequestPtr &request : waiting)
            AskToLook(request);
        if (served)
            AskToLook(served);
    }

    // Under the lock: refuses a request still queued whose time-out has passed while another
    // is served.
    void RefuseWhenOverdue(const tRequestPtr &request)
    {
        if (request->state == tRequest::Queued && served
            && std::chrono::steady_clock::now() >= request->turnDeadline) {
            waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
            request->state = tRequest::Refused;
        }
    }

    // True once the wait for the turn is over: the request is under way or done, refused or
    // undelivered.
    bool Settle(const tRequestPtr &request)
    {
        std::lock_guard<std::mutex> locker(mutex);
        RefuseWhenOverdue(request);
        return request->state != tRequest::Queued && request->state != tRequest::Turn;
    }

    std::mutex mutex;
    // Wakes callers of other threads waiting for their turn without a loop.
    std::condition_variable turnChanged;
    std::deque<tRequestPtr> waiting;
    tRequestPtr served;
    bool accepting = true;
    std::vector<std::shared_ptr<tWait>> waits;

private:
    // Posted under the lock, which the caller takes to drop its timer.
    static void AskToLook(const tRequestPtr &request)
    {
        if (request->turnLook)
            QMetaObject::invokeMethod(request->turnLook, "start", Qt::QueuedConnection,
                                      Q_ARG(int, 0));
    }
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

void TCommsManager::InitCommon()
{
    queue = std::make_shared<tQueue>();
    session = std::make_shared<TLinkSession>();
    busy = false;
    managerThreadId = QThread::currentThreadId();
    RegisterCommsMetaTypes();
    // A close held for its turn is no longer wanted once the link has closed by itself.
    connect(
        this, &TCommsManager::Disconnected, this, [this] { closeWhenFree = false; },
        Qt::DirectConnection);
}

void TCommsManager::RestoreSession(const TCommsBase::TExchange &,
                                   std::function<void(bool, QString)> done)
{
    done(true, QString());
}

void TCommsManager::Answered(const TCommsCommand &, const TCommsManagerResult &) {}

void TCommsManager::ShutDownLink()
{
    std::vector<tRequestPtr> dropped;
    std::vector<std::shared_ptr<tWait>> abandoned;
    tRequestPtr inFlight;
    {
        std::lock_guard<std::mutex> locker(queue->mutex);
        queue->accepting = false;
        for (const tRequestPtr &request : queue->waiting)
            request->state = tRequest::Undelivered;
        inFlight = queue->served;
        if (inFlight && inFlight->state == tRequest::Turn)
            inFlight->state = tRequest::Begun;
        queue->TurnChanged();
        dropped.assign(queue->waiting.begin(), queue->waiting.end());
        queue->waiting.clear();
        abandoned.swap(queue->waits);
    }
    for (const tRequestPtr &request : dropped) {
        if (request->turnLoop)
            request->turnLoop->quit();
    }
    DestroyTransport();
    // No link holds a login any more.
    session->Forget();
    // Nothing will answer the request in flight any more; its caller must not wait for ever.
    if (inFlight && inFlight->IsCommand())
        Finish(inFlight, LostConnection());
    for (const std::shared_ptr<tWait> &wait : abandoned)
        wait->Abandon();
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

void TCommsManager::SetReplyTimeout(int milliseconds)
{
    replyTimeoutMs = milliseconds;
    std::lock_guard<std::mutex> locker(transportMutex);
    if (transport)
        transport->SetReplyTimeoutOverride(milliseconds);
}

// --- the request queue --------------------------------------------------------------------

TCommsManager::tOutcome TCommsManager::Submit(const tRequestPtr &request, int timeoutMs,
                                              tTurnWait how)
{
    request->callerThread = QThread::currentThreadId();
    if (InManagerThread())
        return AwaitTurnHere(request, timeoutMs);

    // Held while this thread waits: the manager may go meanwhile, its queue not.
    const std::shared_ptr<tQueue> shared = queue;
    {
        std::lock_guard<std::mutex> locker(shared->mutex);
        // Under the lock that the shut-down takes: nothing is posted to a thread whose loop has
        // ended and which may be letting go of its event dispatcher.
        if (!shared->accepting || !thread() || thread()->isFinished()) {
            qWarning().noquote() << QStringLiteral(
                "Communication thread not running, request not served");
            return tOutcome::Undelivered;
        }
        request->turnDeadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        shared->waiting.push_back(request);
        QMetaObject::invokeMethod(this, "ServeQueue", Qt::QueuedConnection);
    }
    if (how == tTurnWait::InLoop)
        AwaitTurnInLoop(*shared, request);

    // Without a loop, or after one that ended before the turn was decided (this thread is
    // stopping), the wait is on the queue's condition.
    std::unique_lock<std::mutex> locker(shared->mutex);
    for (;;) {
        switch (request->state) {
        case tRequest::Begun:
            return tOutcome::Served;
        case tRequest::Refused:
            return tOutcome::Refused;
        case tRequest::Undelivered:
            return tOutcome::Undelivered;
        case tRequest::Cancelled:
            return tOutcome::Cancelled;
        case tRequest::Turn:
            shared->turnChanged.wait(locker);
            break;
        case tRequest::Queued:
            shared->RefuseWhenOverdue(request);
            if (request->state != tRequest::Queued)
                break;
            if (std::chrono::steady_clock::now() < request->turnDeadline)
                shared->turnChanged.wait_until(locker, request->turnDeadline);
            else
                // None is being served: the turn comes as soon as the manager thread looks.
                shared->turnChanged.wait(locker);
            break;
        }
    }
}

void TCommsManager::AwaitTurnInLoop(tQueue &shared, const tRequestPtr &request)
{
    // The turn is waited for as the request's end is: a window keeps painting while the
    // requests ahead are served.
    QEventLoop loop;
    QTimer look;
    look.setSingleShot(true);
    look.setTimerType(Qt::PreciseTimer);
    {
        // From here on, every change of the turn has the timer fire; an earlier one is seen by
        // the first look below.
        std::lock_guard<std::mutex> locker(shared.mutex);
        request->turnLook = &look;
    }
    bool over = false;
    const auto lookAtTurn = [&] {
        over = shared.Settle(request);
        if (over) {
            loop.quit();
            return;
        }
        // Before its time-out the request looks again when it comes; after it, only when
        // another is served.
        const auto left = request->turnDeadline - std::chrono::steady_clock::now();
        if (left > std::chrono::steady_clock::duration::zero())
            look.start(int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    };
    connect(&look, &QTimer::timeout, &loop, lookAtTurn);
    lookAtTurn();
    if (!over)
        loop.exec();
    std::lock_guard<std::mutex> locker(shared.mutex);
    request->turnLook = nullptr;
}

TCommsManager::tOutcome TCommsManager::AwaitTurnHere(const tRequestPtr &request, int timeoutMs)
{
    {
        std::lock_guard<std::mutex> locker(queue->mutex);
        queue->waiting.push_back(request);
    }
    ServeQueue();
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    // A caller that waits serves this thread meanwhile: it ends a request ahead whose end only
    // waits for this thread, and otherwise runs the loop until the turn, a change ahead or the
    // time-out. One that does not wait serves nothing, as with a lock that is taken.
    while (timeoutMs > 0) {
        tRequestPtr ahead;
        {
            std::lock_guard<std::mutex> locker(queue->mutex);
            if (request->state != tRequest::Queued)
                break;
            ahead = queue->served;
        }
        if (!ahead) {
            ServeQueue();
            continue;
        }
        if (ahead->endPending) {
            FinishPending();
            continue;
        }
        if (deadline.hasExpired())
            break;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        request->turnLoop = &loop;
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        loop.exec();
        request->turnLoop = nullptr;
    }
    std::lock_guard<std::mutex> locker(queue->mutex);
    if (request->state == tRequest::Queued) {
        queue->waiting.erase(std::remove(queue->waiting.begin(), queue->waiting.end(), request),
                             queue->waiting.end());
        request->state = tRequest::Refused;
    }
    if (request->state == tRequest::Refused)
        return tOutcome::Refused;
    if (request->state == tRequest::Cancelled)
        return tOutcome::Cancelled;
    return request->state == tRequest::Undelivered ? tOutcome::Undelivered : tOutcome::Served;
}

void TCommsManager::ServeQueue()
{
    for (;;) {
        tRequestPtr next;
        bool closeNow = false;
        {
            std::lock_guard<std::mutex> locker(queue->mutex);
            if (queue->served)
                return;
            closeNow = closeWhenFree.exchange(false);
            if (!closeNow) {
                if (queue->waiting.empty())
                    return;
                next = queue->waiting.front();
                queue->waiting.pop_front();
                next->state = tRequest::Turn;
                queue->served = next;
                // A long command is busy from its turn, so a poll sees it before its first piece.
                if (next->kind == tRequest::Long)
                    busy = true;
                queue->TurnChanged();
            }
        }
        if (closeNow) {
            // The close held for its turn goes before the requests queued meanwhile.
            if (transport)
                PostToManagerThread(transport, "CloseConnection");
            continue;
        }
        Begin(next);
        {
            std::lock_guard<std::mutex> locker(queue->mutex);
            if (next->state == tRequest::Turn)
                next->state = tRequest::Begun;
            queue->TurnChanged();
        }
        if (next->turnLoop)
            next->turnLoop->quit();
        // A command keeps its turn until its end; the others are done with their step.
        if (next->IsCommand())
            return;
        std::lock_guard<std::mutex> locker(queue->mutex);
        if (queue->served == next)
            queue->served = nullptr;
        queue->TurnChanged();
    }
}

TCommsManager::tRequestPtr TCommsManager::Served() const
{
    std::lock_guard<std::mutex> locker(queue->mutex);
    return queue->served;
}

void TCommsManager::Begin(const tRequestPtr &request)
{
    switch (request->kind) {
    case tRequest::Single:
        busy = true;
        if (!transport) {
            End(request, TCommsManagerResult(TCommsReply(TCommsBase::ErrorNotConnected,
                                                         QStringLiteral("Device not connected"))));
            return;
        }
        transport->SendCommand(request->command, [this, request](TCommsReply reply) {
            const TCommsManagerResult result(reply);
            Answered(request->command, result);
            End(request, result);
        });
        return;
    case tRequest::Long:
        SendLongPiece(request, true, false);
        return;
    case tRequest::Configure:
        ApplySettings(request->settings);
        return;
    case tRequest::Open:
        request->scheduled = transport && PostToManagerThread(transport, "OpenConnection");
        return;
    case tRequest::Close:
        request->scheduled = transport && PostToManagerThread(transport, "CloseConnection");
        return;
    }
}

void TCommsManager::End(const tRequestPtr &request, const TCommsManagerResult &result)
{
    if (request->callerThread == managerThreadId) {
        Finish(request, result);
        return;
    }
    // A request of another thread never ends inside the transport's send: its end waits for
    // this thread's loop, or for a caller of this thread waiting for its turn.
    request->result = result;
    request->endPending = true;
    PostToManagerThread(this, "FinishPending");
    WakeTurnWaits();
}

void TCommsManager::FinishPending()
{
    const tRequestPtr request = queue->served;
    if (request && request->endPending) {
        request->endPending = false;
        Finish(request, request->result);
    }
}

void TCommsManager::WakeTurnWaits()
{
    std::vector<QEventLoop *> loops;
    {
        std::lock_guard<std::mutex> locker(queue->mutex);
        for (const tRequestPtr &waiting : queue->waiting) {
            if (waiting->turnLoop)
                loops.push_back(waiting->turnLoop);
        }
    }
    for (QEventLoop *loop : loops)
        loop->quit();
}

void TCommsManager::Finish(const tRequestPtr &request, const TCommsManagerResult &result)
{
    // Served is written in this thread only, so it is read here without the lock.
    if (!request || queue->served != request)
        return;
    TCommsManagerCompleteCallback completion = std::move(request->callback);
    request->callback = nullptr;
    if (completion)
        completion(result);
    busy = false;
    {
        std::lock_guard<std::mutex> locker(queue->mutex);
        queue->served = nullptr;
        queue->TurnChanged();
    }
    ServeQueue();
}

bool TCommsManager::PostToManagerThread(QObject *receiver, const char *slot)
{
    std::lock_guard<std::mutex> locker(queue->mutex);
    return queue->accepting && QMetaObject::invokeMethod(receiver, slot, Qt::QueuedConnection);
}

bool TCommsManager::AddWait(const std::shared_ptr<tWait> &wait)
{
    std::lock_guard<std::mutex> locker(queue->mutex);
    if (!queue->accepting)
        return false;
    queue->waits.push_back(wait);
    return true;
}

void TCommsManager::RemoveWait(const std::shared_ptr<tWait> &wait)
{
    std::lock_guard<std::mutex> locker(queue->mutex);
    queue->waits.erase(std::remove(queue->waits.begin(), queue->waits.end(), wait),
                       queue->waits.end());
}

// --- configuration and link ---------------------------------------------------------------

bool TCommsManager::SetConfig(const TCommsManagerSettings &newSettings)
{
    if (!ValidLinkType(newSettings.LinkType())) {
        qWarning().noquote() << QStringLiteral("Link type %1 refused, the link stays as it is")
                                    .arg(newSettings.LinkType());
        return false;
    }
    auto request = std::make_shared<tRequest>();
    request->kind = tRequest::Configure;
    request->settings = newSettings;
    return Submit(request, ConfigLockTimeoutMs) == tOutcome::Served;
}

void TCommsManager::SetConfigActual(const TCommsManagerSettings &newSettings)
{
    SetConfig(newSettings);
}

void TCommsManager::ApplySettings(const TCommsManagerSettings &newSettings)
{
    int previousType;
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        previousType = settings.LinkType();
        settings = newSettings;
    }
    const int type = newSettings.LinkType();
    if (!transport || previousType != type) {
        DestroyTransport();
        // A new transport is a new link: nothing of the old one's login holds on it.
        session->Forget();
        TCommsBase *created;
        if (type == TCommsManagerSettings::LinkEthernet)
            created = new TCommsEthernet();
        else
            created = new TCommsSerial();
        connect(created, &TCommsBase::Connected, this, &TCommsManager::Connected);
        connect(created, &TCommsBase::Disconnected, this, &TCommsManager::Disconnected);
        connect(created, &TCommsBase::Error, this, &TCommsManager::Error);
        created->SetSession(session);
        created->SetSessionRestorer(
            [this](const TCommsBase::TExchange &exchange, std::function<void(bool, QString)> done) {
                RestoreSession(exchange, std::move(done));
            });
        std::lock_guard<std::mutex> locker(transportMutex);
        created->SetReplyTimeoutOverride(replyTimeoutMs);
        transport = created;
    }
    if (type == TCommsManagerSettings::LinkEthernet)
        static_cast<TCommsEthernet *>(transport)->SetHostName(newSettings.Host(),
                                                              newSettings.Port());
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
    auto request = std::make_shared<tRequest>();
    request->kind = tRequest::Open;
    return Submit(request, ConfigLockTimeoutMs) == tOutcome::Served && request->scheduled;
}

bool TCommsManager::CloseConnection()
{
    auto request = std::make_shared<tRequest>();
    request->kind = tRequest::Close;
    return Submit(request, ConfigLockTimeoutMs) == tOutcome::Served && request->scheduled;
}

void TCommsManager::CloseConnectionWhenFree()
{
    closeWhenFree = true;
    PostToManagerThread(this, "ServeQueue");
    PostToManagerThread(this, "CloseIfRealigning");
}

void TCommsManager::AbandonRealignment()
{
    const Qt::HANDLE caller = QThread::currentThreadId();
    std::lock_guard<std::mutex> locker(queue->mutex);
    // The caller's requests still waiting for their turn, which may come only once the link
    // has re-aligned for another's, are given up at once.
    for (const tRequestPtr &request : queue->waiting) {
        if (request->callerThread == caller && request->IsCommand()
            && request->state == tRequest::Queued)
            request->state = tRequest::Cancelled;
    }
    // Every waiter looks again, the given-up ones among them, before they leave the queue.
    queue->TurnChanged();
    queue->waiting.erase(std::remove_if(queue->waiting.begin(), queue->waiting.end(),
                                        [](const tRequestPtr &request) {
                                            return request->state == tRequest::Cancelled;
                                        }),
                         queue->waiting.end());
    if (queue->accepting)
        QMetaObject::invokeMethod(
            this, [this, caller] { AbandonRealignmentOf(caller); }, Qt::QueuedConnection);
}

void TCommsManager::AbandonRealignmentOf(Qt::HANDLE caller)
{
    const tRequestPtr served = Served();
    if (transport && served && served->callerThread == caller)
        transport->AbandonRealignment();
}

void TCommsManager::CloseIfRealigning()
{
    if (closeWhenFree && transport && transport->Realigning() && closeWhenFree.exchange(false))
        transport->CloseConnection();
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
    const auto up = connect(this, &TCommsManager::Connected,
                            [wait] { wait->End(TCommsManagerResult(), true); });
    const auto down = connect(this, &TCommsManager::Disconnected,
                              [wait] { wait->End(TCommsManagerResult(), false); });
    if (AddWait(wait)) {
        if (OpenConnection()) {
            // Behind the open in the manager thread's queue: a link it left open as it was
            // reports nothing.
            PostToManagerThread(this, "SettleOpenWaits");
            wait->Wait();
        }
        RemoveWait(wait);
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
    std::vector<std::shared_ptr<tWait>> open;
    {
        std::lock_guard<std::mutex> locker(queue->mutex);
        open = queue->waits;
    }
    for (const std::shared_ptr<tWait> &wait : open) {
        if (wait->ForOpen())
            wait->End(TCommsManagerResult(), true);
    }
}

bool TCommsManager::CloseConnectionBlocking()
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop, tWait::Close);
    const auto down = connect(this, &TCommsManager::Disconnected,
                              [wait] { wait->End(TCommsManagerResult(), true); });
    bool closed = false;
    if (AddWait(wait)) {
        if (CloseConnection()) {
            wait->Wait();
            closed = wait->Flag();
        }
        RemoveWait(wait);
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

void TCommsManager::SendCommand(const TCommsCommand &command,
                                TCommsManagerCompleteCallback completion)
{
    auto request = std::make_shared<tRequest>();
    request->command = command;
    request->callback = std::move(completion);
    Enqueue(request, command.Timeout(), MutexFailureText(), tTurnWait::Still);
}

void TCommsManager::Enqueue(const tRequestPtr &request, int timeoutMs, const QString &refusal,
                            tTurnWait how)
{
    // Kept for a refusal: a request that is under way may have handed it on already.
    const TCommsManagerCompleteCallback completion = request->callback;
    switch (Submit(request, timeoutMs, how)) {
    case tOutcome::Served:
        return;
    case tOutcome::Refused:
        if (completion)
            completion(TCommsManagerResult(false, refusal));
        return;
    case tOutcome::Undelivered:
        if (completion)
            completion(TCommsManagerResult(UndeliveredReply()));
        return;
    case tOutcome::Cancelled:
        if (completion)
            completion(TCommsManagerResult(
                TCommsReply(TCommsBase::ErrorCancelled, QStringLiteral("Cancelled"))));
        return;
    }
}

void TCommsManager::SendCommandActual(const TCommsCommand &baseCommand,
                                      const TCommsManagerCompleteCallback &completion)
{
    SendCommand(baseCommand, completion);
}

void TCommsManager::SendCommandActualFinished(TCommsReply reply)
{
    Finish(Served(), TCommsManagerResult(reply));
}

TCommsManagerResult TCommsManager::SendCommandBlocking(const TCommsCommand &command)
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop);
    auto request = std::make_shared<tRequest>();
    request->command = command;
    request->callback = [wait](TCommsManagerResult result) { wait->End(result); };
    Enqueue(request, command.Timeout(), MutexFailureText(), tTurnWait::InLoop);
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

void TCommsManager::SendCommandLong(const TCommsCommandLong &longSettings,
                                    TCommsManagerCompleteCallback completion)
{
    auto request = std::make_shared<tRequest>();
    request->kind = tRequest::Long;
    request->longCommand = longSettings;
    request->callback = std::move(completion);
    Enqueue(request, longSettings.start.Timeout(), LongMutexFailureText(), tTurnWait::Still);
}

void TCommsManager::SendLongPiece(const tRequestPtr &request, bool firstTime, bool lastTime)
{
    TCommsCommandLong &longCommand = request->longCommand;
    request->endSent = false;
    TCommsCommand next;
    if (lastTime) {
        next = longCommand.end;
        request->endSent = true;
    } else {
        next = firstTime ? longCommand.start : longCommand.middle;
        const QString unsent = longCommand.argumentValue;
        QString part = unsent;
        QString rest = unsent;
        next.AddArgumentSplit(longCommand.argumentName, part, &rest, longCommand.percentEncode);
        if (!unsent.isEmpty() && rest == unsent) {
            // A piece that carries nothing would be sent for ever, and a value dropped from the
            // start would end in a success the kiosk never saw.
            qWarning().noquote()
                << QStringLiteral("Command %1 has no room for its value").arg(next.LoggableText());
            LongPieceDone(request, TCommsReply(TCommsBase::ErrorInvalidCommand,
                                               QStringLiteral("Command Invalid")));
            return;
        }
        longCommand.argumentValue = rest;
    }
    if (!transport) {
        LongPieceDone(request, TCommsReply(TCommsBase::ErrorNotConnected,
                                           QStringLiteral("Device not connected")));
        return;
    }
    // A piece may be answered with file data, which counts as its success.
    next.SetAcceptsFileData(true);
    transport->SendCommand(next,
                           [this, request](TCommsReply reply) { LongPieceDone(request, reply); });
}

void TCommsManager::LongPieceDone(const tRequestPtr &request, const TCommsReply &reply)
{
    TCommsManagerResult result;
    result.FromReply(reply);
    if (result.Success())
        ++request->piecesAccepted;
    result.SetPiecesAccepted(request->piecesAccepted);
    if (result.Success()) {
        if (!request->longCommand.argumentValue.isEmpty())
            SendLongPiece(request, false, false);
        else if (!request->endSent && !request->longCommand.end.Text().isEmpty())
            SendLongPiece(request, false, true);
        else
            End(request, result);
        return;
    }
    if (result.ErrorString().isEmpty())
        result.SetResult(false, QString());
    End(request, result);
}

void TCommsManager::CommandLongSendActualCommand(const bool &firstTime, const bool &lastTime)
{
    const tRequestPtr request = Served();
    if (request && request->kind == tRequest::Long)
        SendLongPiece(request, firstTime, lastTime);
}

void TCommsManager::CommandLongComplete(TCommsReply reply)
{
    const tRequestPtr request = Served();
    if (request && request->kind == tRequest::Long)
        LongPieceDone(request, reply);
}

void TCommsManager::CommandLongFinish(TCommsManagerResult result)
{
    if (const tRequestPtr request = Served())
        End(request, result);
}

void TCommsManager::CommandLongFinishActual(TCommsManagerResult result)
{
    Finish(Served(), result);
}

TCommsManagerResult TCommsManager::SendCommandLongBlocking(TCommsCommandLong &longSettings)
{
    QEventLoop loop;
    auto wait = std::make_shared<tWait>(&loop);
    auto request = std::make_shared<tRequest>();
    request->kind = tRequest::Long;
    request->longCommand = longSettings;
    request->callback = [wait](TCommsManagerResult result) { wait->End(result); };
    Enqueue(request, longSettings.start.Timeout(), LongMutexFailureText(), tTurnWait::InLoop);
    wait->Wait();
    return wait->Result();
}

} // namespace Kestrova
